"""Shared pieces of Brickfall's test tools: running the game headless, reading its
trace, checking what must always hold in it, writing random scripts and shrinking a
failing one."""
