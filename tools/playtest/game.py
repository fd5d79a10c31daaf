"""Runs brickfall headless with a script and collects what it left behind: exit status,
standard error and the trace."""

import json
import os
import shutil
import subprocess
import tempfile
from dataclasses import dataclass, field
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
ASSETS = REPO / "assets"

# A sanitizer report in the game's standard error.
SANITIZER_MARKS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:", "SUMMARY: AddressSanitizer",
                   "SUMMARY: UndefinedBehaviorSanitizer", "AddressSanitizer:DEADLYSIGNAL")

# The error-level lines the game writes by design: the leaderboard's three.
EXPECTED_ERRORS = frozenset({"Login successfull", "Login failed", "Unable to report score"})


def sanitizer_environment(env=None):
    """The environment for a sanitized build: stop at the first report, and report leaks."""
    env = dict(os.environ if env is None else env)
    env.setdefault("ASAN_OPTIONS", "detect_leaks=1:halt_on_error=1:abort_on_error=0:exitcode=86")
    env.setdefault("UBSAN_OPTIONS", "print_stacktrace=1:halt_on_error=1:exitcode=87")
    return env


def default_binary(preset_dir):
    return REPO / preset_dir / "brickfall"


@dataclass
class RunResult:
    status: int  # exit status; negative: killed by that signal; None: timed out
    stderr: str
    trace: list = field(default_factory=list)
    trace_fault: str = ""  # a trace line that is not JSON

    @property
    def timed_out(self):
        return self.status is None

    def sanitizer_report(self):
        lines = self.stderr.splitlines()
        for i, line in enumerate(lines):
            if any(mark in line for mark in SANITIZER_MARKS):
                return "\n".join(lines[i:i + 12])
        return ""


def read_trace(path):
    """The trace's events, and the first line that is not JSON (or "")."""
    events = []
    with open(path, encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            if not line.strip():
                continue
            try:
                events.append(json.loads(line))
            except json.JSONDecodeError:
                return events, f"trace line {number} is not JSON: {line[:120]!r}"
    return events, ""


def run_script(binary, script_text, flags, timeout=120.0, workdir=None, env=None):
    """Plays `script_text` with `flags` (a list of command-line words) in a scratch folder
    of its own (settings, leaderboard, trace), unless `workdir` names one to use."""
    own = workdir is None
    folder = Path(tempfile.mkdtemp(prefix="brickfall-play-")) if own else Path(workdir)
    try:
        folder.mkdir(parents=True, exist_ok=True)
        script = folder / "script.txt"
        trace = folder / "trace.jsonl"
        script.write_text(script_text)
        if trace.exists():
            trace.unlink()
        command = [str(binary), "--headless", "--script", str(script), "--trace", str(trace)]
        if not any(f == "--prefs" for f in flags):
            command += ["--prefs", str(folder / "settings.json")]
        command += flags
        try:
            done = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.PIPE, timeout=timeout, env=sanitizer_environment(env))
            status, stderr = done.returncode, done.stderr.decode("utf-8", "replace")
        except subprocess.TimeoutExpired as e:
            status, stderr = None, (e.stderr or b"").decode("utf-8", "replace")
        events, fault = read_trace(trace) if trace.exists() else ([], "")
        return RunResult(status, stderr, events, fault)
    finally:
        if own:
            shutil.rmtree(folder, ignore_errors=True)
