#!/usr/bin/env bash
# The scoreboard as many servers, measured and checked on 127.0.0.1, bounded: a PostgreSQL
# cluster of its own, one or three servers on it behind HAProxy, and SUBMISSIONS (2000)
# honest submissions of a short game sent through HAProxy from 32 and from 256 connections,
# on an empty board and on one holding SEEDED (200,000) players; then 2,000 reads of the
# board. In the three-server runs one server is killed (SIGKILL) once a third of the
# submissions are taken. After each run the board is checked against the answers: every
# player whose submission got a 201 is on it once, and no other load player is. A last run
# does the same on one server with a SQLite file of SEEDED players. Each server checks
# replays with WORKERS (the cores / the servers) workers, so every run has the same cores.
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."
build=${BUILD:-build}
submissions=${SUBMISSIONS:-2000}
seeded=${SEEDED:-200000}
work=$(mktemp -d)
chmod 755 "$work"
server_pids=()
haproxy_pid=
pg_ctl=
cleanup() {
  [ -n "$haproxy_pid" ] && kill "$haproxy_pid" 2>/dev/null
  for pid in "${server_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  [ -n "$pg_ctl" ] && $pg_ctl -m immediate stop > /dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

for tool in haproxy python3; do
  command -v $tool > /dev/null || { echo "scoreboard_cluster: needs $tool (tools/install-deps.sh)" >&2; exit 1; }
done
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# PostgreSQL refuses to run as root; nobody owns the cluster then.
pg_bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)
as=()
pg_user=$(id -un)
if [ "$(id -u)" -eq 0 ]; then
  as=(runuser -u nobody --)
  pg_user=nobody
  mkdir "$work/pg" && chown nobody "$work/pg"
fi
pg_port=$(free_port)
"${as[@]}" "$pg_bin/initdb" -A trust -U "$pg_user" -D "$work/pg/data" > "$work/initdb.log"
pg_ctl="${as[*]} $pg_bin/pg_ctl -D $work/pg/data"
$pg_ctl -w -l "$work/pg/log" -o "-p $pg_port -k $work/pg -c listen_addresses=127.0.0.1" start > /dev/null
psql() { "${as[@]}" "$pg_bin/psql" -h 127.0.0.1 -p "$pg_port" -v ON_ERROR_STOP=1 -qAt "$@"; }
echo "PostgreSQL $(psql -d postgres -c 'SHOW server_version'), max_connections $(psql -d postgres -c 'SHOW max_connections')"

# The short game: twelve seconds of the bot, then three balls lost (about 30 s of game time).
$build/brickfall --headless --scene SampleScene --seed 3 --script tests/fixtures/app/play_then_lose_three_balls.txt \
  --prefs "$work/short/settings.json" --record "$work/short.replay" --trace "$work/short.jsonl"
score=$(grep '"event":"brick"' "$work/short.jsonl" | tail -1 | sed 's/.*"score":\([0-9]*\).*/\1/')

start_servers() {  # count, database; fills ports[] and server_pids[]
  ports=()
  server_pids=()
  local workers=${WORKERS:-$(($(nproc) / $1 > 0 ? $(nproc) / $1 : 1))}
  for i in $(seq "$1"); do
    $build/brickfall-server --listen 127.0.0.1:0 --db "$2" --workers "$workers" > "$work/server$i.out" \
      2> "$work/server$i.log" &
    server_pids+=($!)
    disown $!  # its end, killed or stopped, is this script's to report
    for _ in $(seq 100); do grep -qs listening "$work/server$i.out" && break; sleep 0.1; done
    ports+=("$(sed -n 's/.*listening on http:\/\/127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/server$i.out")")
    [ -n "${ports[-1]}" ] || { echo "server $i did not start:" >&2; cat "$work/server$i.log" >&2; exit 1; }
  done
}

# HAProxy before the servers: the least busy server takes each request, no more at once than
# its HTTP threads serve, and a request that meets a server gone (refused, reset, no answer)
# or a 503 is sent to another one; a server is out at its first refused connection, or at
# two failed health checks.
start_haproxy() {
  lb_port=$(free_port)
  {
    printf 'global\n  maxconn 4096\n  tune.bufsize 65536\n'
    printf 'defaults\n  mode http\n  timeout connect 2s\n  timeout client 120s\n  timeout server 120s\n'
    printf '  timeout queue 60s\n  retries 3\n  option redispatch 1\n  option http-buffer-request\n'
    printf '  retry-on conn-failure empty-response response-timeout 503\n'
    printf 'frontend scoreboard\n  bind 127.0.0.1:%s\n  default_backend servers\n' "$lb_port"
    printf 'backend servers\n  balance leastconn\n  option httpchk GET /v1/health\n  http-check expect status 200\n'
    for i in "${!ports[@]}"; do
      printf '  server s%d 127.0.0.1:%s maxconn 48 check inter 500ms fall 2 rise 2' "$i" "${ports[$i]}"
      printf ' observe layer4 error-limit 1 on-error mark-down\n'
    done
  } > "$work/haproxy.cfg"
  haproxy -f "$work/haproxy.cfg" -db -q &
  haproxy_pid=$!
  for _ in $(seq 100); do (exec 3<> "/dev/tcp/127.0.0.1/$lb_port") 2> /dev/null && return; sleep 0.1; done
  echo "HAProxy did not start" >&2
  exit 1
}

stop_all() {
  kill "$haproxy_pid" 2> /dev/null || true
  wait "$haproxy_pid" 2> /dev/null || true
  haproxy_pid=
  for pid in "${server_pids[@]}"; do kill "$pid" 2> /dev/null || true; done
  for pid in "${server_pids[@]}"; do while kill -0 "$pid" 2> /dev/null; do sleep 0.05; done; done
  server_pids=()
}

taken_so_far() { cat "$work"/server*.log 2> /dev/null | grep -c 'POST /v1/scores 201' || true; }

# The load, with one server killed mid-run when there are several.
load() {  # connections, servers
  timeout 600 $build/bench/scoreboard_load --port "$lb_port" --replay "$work/short.replay" --score "$score" \
    --submissions "$submissions" --connections "$1" --accepted "$work/accepted" --reads 2000 > "$work/load.out" &
  local load_pid=$!
  if [ "$2" -gt 1 ]; then
    while kill -0 "$load_pid" 2> /dev/null; do
      if [ "$(taken_so_far)" -ge $((submissions / 3)) ]; then
        kill -9 "${server_pids[1]}"
        echo "  server 2 killed after $(taken_so_far) submissions were taken"
        break
      fi
      sleep 0.05
    done
  fi
  wait "$load_pid" || true
  sed "s/^/  /" "$work/load.out"
}

verify() {  # the load players on the board, one per line, sorted
  local board=$1
  sort "$work/accepted" > "$work/accepted.sorted"
  local taken distinct missing extra
  taken=$(wc -l < "$work/accepted.sorted")
  distinct=$(sort -u "$work/accepted.sorted" | wc -l)
  missing=$(comm -23 "$work/accepted.sorted" "$board" | wc -l)
  extra=$(comm -13 "$work/accepted.sorted" "$board" | wc -l)
  local twice
  twice=$(uniq -d "$board" | wc -l)
  echo "  check: $taken taken ($distinct players), $(wc -l < "$board") load players on the board, $missing missing," \
    "$extra not taken, $twice twice"
  [ "$missing" -eq 0 ] && [ "$extra" -eq 0 ] && [ "$twice" -eq 0 ] && [ "$taken" -eq "$distinct" ]
}

failures=0
runs=0
run_postgres() {  # servers, connections, seeded players
  runs=$((runs + 1))
  local db="run$runs"
  "${as[@]}" "$pg_bin/createdb" -h 127.0.0.1 -p "$pg_port" "$db"
  echo "$1 server(s), PostgreSQL, $2 connections, $3 players on the board before:"
  start_servers "$1" "postgresql://$pg_user@127.0.0.1:$pg_port/$db"
  if [ "$3" -gt 0 ]; then
    psql -d "$db" -c "INSERT INTO scores SELECT 'load', 'seed-' || i, (i * 7919) % (2 * $score + 1), i
                      FROM generate_series(1, $3) AS i" -c "VACUUM ANALYZE scores"
  fi
  start_haproxy
  load "$2" "$1"
  stop_all
  psql -d "$db" -c "SELECT player FROM scores WHERE leaderboard = 'load' AND player LIKE 'load-%'" | sort \
    > "$work/board"
  verify "$work/board" || failures=$((failures + 1))
}

for players in 0 "$seeded"; do
  for servers in 1 3; do
    for connections in 32 256; do run_postgres "$servers" "$connections" "$players"; done
  done
done

echo "1 server, SQLite, 32 connections, $seeded players on the board before:"
start_servers 1 "$work/scores.sqlite3"
python3 - "$work/scores.sqlite3" "$seeded" "$score" << 'EOF'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1], timeout=30)
n, score = int(sys.argv[2]), int(sys.argv[3])
db.executemany("INSERT INTO scores VALUES ('load', ?, ?, ?)",
               (("seed-%d" % i, i * 7919 % (2 * score + 1), i) for i in range(1, n + 1)))
db.commit()
EOF
start_haproxy
load 32 1
stop_all
python3 -c 'import sqlite3, sys
for (p,) in sqlite3.connect(sys.argv[1]).execute("SELECT player FROM scores WHERE player LIKE ?", ("load-%",)):
    print(p)' "$work/scores.sqlite3" | sort > "$work/board"
verify "$work/board" || failures=$((failures + 1))

[ "$failures" -eq 0 ] || { echo "scoreboard_cluster: $failures run(s) failed their check" >&2; exit 1; }
