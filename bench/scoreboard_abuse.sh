#!/usr/bin/env bash
# The scoreboard under the replays an attacker sends, on 127.0.0.1 and bounded: the
# server's peak memory for the check of one replay as large as a body may hold (many
# short lines) and for 16 at once; the cost of a 100-byte replay of 898,000 paused
# frames; and the honest submissions verified per second while ABUSERS (48) connections
# send that replay over and over.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
abusers=${ABUSERS:-48}
work=$(mktemp -d)
server_pid=
abuse_pid=
cleanup() {
  [ -n "$abuse_pid" ] && kill "$abuse_pid" 2>/dev/null
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
load=$build/bench/scoreboard_load

start_server() {  # a server on a new SQLite file; sets server_pid, port and build_id
  [ -n "$server_pid" ] && kill "$server_pid" && wait "$server_pid" 2>/dev/null || true
  $build/brickfall-server --listen 127.0.0.1:0 --db "$work/scores-$RANDOM.sqlite3" > "$work/server.out" 2> /dev/null &
  server_pid=$!
  for _ in $(seq 100); do grep -q listening "$work/server.out" 2>/dev/null && break; sleep 0.1; done
  port=$(sed -n 's/.*listening on http:\/\/127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/server.out")
  build_id=$(sed -n 's/.*(build \([^,]*\),.*/\1/p' "$work/server.out")
}
kib() { awk -v field="$1:" '$1 == field {print $2}' "/proc/$server_pid/status"; }
cpu_ms() { awk '{print ($14 + $15) * 10}' "/proc/$server_pid/stat"; }

start_server
# As large as a body takes once JSON has escaped its line breaks: 7.2 MiB of lines of
# 64 one-digit frames each.
python3 - "$build_id" "$work/large.replay" <<'MAKE'
import sys
line = "frames-us" + " 1" * 64 + "\n"
head = f"build {sys.argv[1]}\nseed 1\nscene Menu\n"
open(sys.argv[2], "w").write(head + line * ((7200 * 1024 - len(head)) // len(line)))
MAKE
printf 'build %s\nseed 9\nscene Menu\nframe-dt 0.004\ninput focus-lost\nframes 898000\n' "$build_id" > "$work/paused.replay"
$build/brickfall --headless --scene SampleScene --seed 3 --script tests/fixtures/app/play_then_lose_three_balls.txt \
  --prefs "$work/short/settings.json" --record "$work/short.replay" --trace "$work/short.jsonl"
short_score=$(grep '"event":"brick"' "$work/short.jsonl" | tail -1 | sed 's/.*"score":\([0-9]*\).*/\1/')

before=$(kib VmHWM)
$load --port "$port" --replay "$work/large.replay" --score 0 --submissions 1 --connections 1 > /dev/null || true
one=$(kib VmHWM)
$load --port "$port" --replay "$work/large.replay" --score 0 --submissions 16 --connections 16 > /dev/null || true
echo "memory: $((before / 1024)) MB at the start; $((one / 1024)) MB peak after one check of a" \
  "$(($(wc -c < "$work/large.replay") / 1024)) KiB replay, $(($(kib VmHWM) / 1024)) MB after 16 at once"

spent=$(cpu_ms)
$load --port "$port" --replay "$work/paused.replay" --score 0 --submissions 200 --connections 4 > /dev/null || true
echo "paused frames: 200 refused before playing, $((($(cpu_ms) - spent) * 1000 / 200)) us of server CPU each"

start_server
$load --port "$port" --replay "$work/short.replay" --score "$short_score" --submissions 300 --connections 32 --player-prefix alone- | sed 's/^load:/honest alone:/'
start_server
$load --port "$port" --replay "$work/paused.replay" --score 0 --submissions 100000 --connections "$abusers" > /dev/null &
abuse_pid=$!
sleep 1
$load --port "$port" --replay "$work/short.replay" --score "$short_score" --submissions 300 --connections 32 --player-prefix beside- | sed "s/^load:/honest beside $abusers abusive connections:/"
