#!/usr/bin/env bash
# The demo `make play` runs without a display leaves the player's data as it was: it
# plays with a folder of its own (tips, replays, leaderboard) and removes it.
#   tests/tools/headless_demo_test.sh BINARY
set -euo pipefail
binary="$(realpath "$1")"
demo="$(cd "$(dirname "$0")/../../tools" && pwd)/headless-demo"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
mkdir "$home/tmp" "$home/cwd"
report="$(cd "$home/cwd" && env -u DISPLAY -u WAYLAND_DISPLAY HOME="$home" XDG_DATA_HOME="$home/data" \
  TMPDIR="$home/tmp" "$demo" "$binary")"
grep -q "^level  1 " <<<"$report" || { echo "no report of level 1 from the demo:"; echo "$report"; exit 1; }
left="$(find "$home" -mindepth 1 -not -path "$home/tmp" -not -path "$home/cwd")"
[ -z "$left" ] || { echo "the demo wrote outside its own folder:"; echo "$left"; exit 1; }
[ -z "$(ls -A "$home/tmp")" ] || { echo "the demo left its folder behind: $(ls -A "$home/tmp")"; exit 1; }
