#!/usr/bin/env bash
# The scoreboard's figures, all on 127.0.0.1 and bounded: what a replay check costs per
# minute of game time (a long bot game, played by the server's own replay player), what
# a check of a short game costs, then SUBMISSIONS (2000) honest submissions of a short
# game from CONNECTIONS (32) connections against a server with a temporary SQLite file.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
submissions=${SUBMISSIONS:-2000}
connections=${CONNECTIONS:-32}
work=$(mktemp -d)
server_pid=
cleanup() { [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

score_of() { grep '"event":"brick"' "$1" | tail -1 | sed 's/.*"score":\([0-9]*\).*/\1/'; }

# A long game: the bot plays from level 1 to game over (about 40 minutes of game time).
$build/brickfall --headless --autoplay --seed 1 --scene SampleScene --demo-report --prefs "$work/long/settings.json" \
  --record "$work/long.replay" > /dev/null
# A short game: twelve seconds of the bot, then three balls lost (about 30 s of game time).
$build/brickfall --headless --scene SampleScene --seed 3 --script tests/fixtures/app/play_then_lose_three_balls.txt \
  --prefs "$work/short/settings.json" --record "$work/short.replay" --trace "$work/short.jsonl"
short_score=$(score_of "$work/short.jsonl")

check_cost() {  # label, replay; the replay player's wall time (one process, one core) and memory
  local minutes
  minutes=$(awk '/^frame-dt/ {dt=$2} /^frames / {t+=$2*dt} /^frames-us/ {for(i=2;i<=NF;i++) t+=$i/1e6} END {printf "%.2f", t/60}' "$2")
  /usr/bin/time -f "%e %U %S %M" -o "$work/time" $build/brickfall-server --play-replay < "$2" > /dev/null
  read -r wall user sys rss < "$work/time"
  awk -v l="$1" -v m="$minutes" -v w="$wall" -v u="$user" -v s="$sys" -v r="$rss" -v b="$(wc -c < "$2")" 'BEGIN {
    printf "%s: %.1f min of game time, %d KiB replay: %.0f ms (%.1f ms per game minute), %.1f MB peak\n",
      l, m, b / 1024, w * 1000, w * 1000 / m, r / 1024 }'
}
check_cost "check of a long game" "$work/long.replay"
check_cost "check of a short game" "$work/short.replay"

$build/brickfall-server --listen 127.0.0.1:0 --db "$work/scores.sqlite3" > "$work/server.out" 2> "$work/server.log" &
server_pid=$!
for _ in $(seq 100); do grep -q listening "$work/server.out" 2>/dev/null && break; sleep 0.1; done
port=$(sed -n 's/.*listening on http:\/\/127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/server.out")
echo "server: $(head -1 "$work/server.out")"
$build/bench/scoreboard_load --port "$port" --replay "$work/short.replay" --score "$short_score" \
  --submissions "$submissions" --connections "$connections"

# The HTTP front under attack: memory, slow and idle clients, stopping.
python3 bench/scoreboard_attacks.py "$build/brickfall-server"
