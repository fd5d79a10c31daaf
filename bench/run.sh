#!/usr/bin/env bash
# The frame, battery and memory budget of the whole game, measured in one run:
#   bench/run.sh [OTHER_BUILD]
# measures this build (BUILD, default build/) and, when given, a second build folder
# (for example main before a change, built in another folder) the same way, taking
# turns run by run, so a change is judged as a ratio against the build before it on
# the same machine at the same time. Each figure is the median of RUNS runs (default 3).
#
# Windowed figures come from the game itself under Xvfb with SDL's software renderer:
# the playing field of level 9 with the bot playing, in a 720x1280 and a 1080x1920
# window. Frame CPU is the game's --stats (thread CPU per frame); CPU per 20 s is the
# process's user and system time over 1200 frames; peak RSS is the kernel's; the start
# to the first presented frame comes from bench/start.sh (START_RUNS starts of each
# build in turns, default 21, at both sizes, with the sprite cache warm and empty, and
# the renderer the game picks; its own table, with the spread, follows this one). Headless speed is game time over wall
# time for 200000 frames of autoplay from the menu (an hour of play), peak RSS headless
# that of 20000 frames and of the 200000 (the session's recording grows with its input). Logic and physics per frame, and
# how the cost grows with bodies, come from bench/frame_bench, and so does the smoothness:
# how evenly the ball moves on screen at 60 and 120 frames a second.
set -euo pipefail
cd "$(dirname "$0")/.."
builds=("${BUILD:-build}")
[ $# -ge 1 ] && builds+=("$1")
runs=${RUNS:-3}
for b in "${builds[@]}"; do
  [ -x "$b/brickfall" ] || { echo "bench: no $b/brickfall (build it first)" >&2; exit 2; }
done
command -v xvfb-run >/dev/null || { echo "bench: xvfb-run is missing (Debian package xvfb)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export SDL_RENDER_DRIVER=software SDL_AUDIODRIVER=dummy XDG_CACHE_HOME="$work/cache"
declare -A results  # "build|measure" -> the run's figures, one per line

record() { results["$1|$2"]+="$3"$'\n'; }

# A settings folder of its own per run: the tips already seen, so the ball is in play.
fresh_prefs() {
  local dir
  dir=$(mktemp -d "$work/prefs.XXXX")
  echo '{"timerGuard": 1}' > "$dir/settings.json"
  echo "$dir/settings.json"
}

stat_of() { sed -n "s/.*$2=\([0-9.]*\).*/\1/p" "$1" | tail -1; }

# The playing field in a window on a screen of the given size (the window takes 85 %
# of its height): frame CPU, process CPU, peak RSS.
windowed() {
  local b=$1 label=$2 screen=$3 frames=$4 level=${5:-9} out="$work/out"
  xvfb-run -a -s "-screen 0 ${screen}x24" /usr/bin/time -f "%e %U %S %M" -o "$out.time" \
    "$b/brickfall" --scene SampleScene --level "$level" --autoplay --seed 1 --max-frames "$frames" --stats \
    --prefs "$(fresh_prefs)" > /dev/null 2> "$out.err"
  read -r wall user sys rss < <(tail -1 "$out.time")
  record "$b" "frame_median_$label" "$(stat_of "$out.err" cpu_ms_median)"
  record "$b" "frame_p95_$label" "$(stat_of "$out.err" cpu_ms_p95)"
  record "$b" "cpu20_$label" "$(awk -v u="$user" -v s="$sys" -v f="$frames" 'BEGIN { printf "%.2f", (u + s) * 1200 / f }')"
  record "$b" "fps_$label" "$(awk -v w="$wall" -v f="$frames" 'BEGIN { printf "%.0f", f / w }')"
  record "$b" "rss_$label" "$(awk -v k="$rss" 'BEGIN { printf "%.1f", k / 1024 }')"
}

# Autoplay from the menu for FRAMES frames, without --stats, whose clock readings and
# list of frame times would weigh on both figures: speed and peak RSS.
headless() {
  local b=$1 seed=$2 frames=$3 label=$4 out="$work/out" t0 t1 user sys rss ran
  t0=$EPOCHREALTIME
  /usr/bin/time -f "%U %S %M" -o "$out.time" "$b/brickfall" --headless --autoplay --seed "$seed" \
    --max-frames "$frames" --trace "$out.trace" --prefs "$(fresh_prefs)" > /dev/null 2> "$out.err"
  t1=$EPOCHREALTIME
  read -r user sys rss < <(tail -1 "$out.time")
  ran=$(sed -n 's/.*"event":"end".*"frames":\([0-9]*\).*/\1/p' "$out.trace")
  record "$b" "speed_$label" "$(awk -v f="$ran" -v a="$t0" -v z="$t1" 'BEGIN { printf "%.0f", f / 60 / (z - a) }')"
  # Game time per second of the process's CPU: what a busy machine disturbs least.
  record "$b" "speed_cpu_$label" "$(awk -v f="$ran" -v u="$user" -v s="$sys" 'BEGIN { printf "%.0f", f / 60 / (u + s) }')"
  record "$b" "rss_headless_$label" "$(awk -v k="$rss" 'BEGIN { printf "%.1f", k / 1024 }')"
}

# The named benchmarks' time per frame, in microseconds.
frame_bench() {
  local b=$1 filter=$2
  [ -x "$b/bench/frame_bench" ] || return 0
  "$b/bench/frame_bench" --benchmark_filter="$filter" --benchmark_min_time=1 --benchmark_format=json 2>/dev/null |
    awk -F'[:,]' '/^ *"name":/ { gsub(/[" ]/, "", $2); name = $2; per = 0 }
                  /^ *"cpu_time":/ { cpu = $2 }
                  /^ *"per_frame":/ { per = $2 * 1e6 }
                  /^    }/ && name != "" { printf "%s %.3f\n", name, per ? per : cpu; name = "" }'
}

# How evenly the ball moves at 60 and 120 frames a second: "RATE COUNTER VALUE" lines.
smoothness() {
  local b=$1
  [ -x "$b/bench/frame_bench" ] || return 0
  "$b/bench/frame_bench" --benchmark_filter='^ballSmoothness/' --benchmark_format=json 2>/dev/null |
    awk -F'[:,]' '/^ *"name":/ { split($2, part, "/"); rate = part[2] }
                  /^ *"(still|uneven)_pct(_stepped)?":/ { gsub(/[" ]/, "", $1); printf "%s %s %.1f\n", rate, $1, $2 }'
}

# The sprite cache filled once for each window size, as a player's second start finds it.
for b in "${builds[@]}"; do
  for screen in 720x1506 1080x2259; do
    xvfb-run -a -s "-screen 0 ${screen}x24" "$b/brickfall" --scene SampleScene --level 9 --max-frames 2 \
      --prefs "$(fresh_prefs)" > /dev/null 2>&1
  done
done

for ((run = 1; run <= runs; ++run)); do
  for b in "${builds[@]}"; do
    echo "bench: run $run of $runs, $b" >&2
    windowed "$b" 720 720x1506 1200
    windowed "$b" 1080 1080x2259 1200
    headless "$b" "$run" 200000 long
    headless "$b" "$run" 20000 short
    while read -r name us; do
      case $name in
        gameField) record "$b" logic "$us" ;;
        gameFieldWithItems/*) record "$b" "bodies_${name#*/}" "$us" ;;
      esac
    done < <(frame_bench "$b" '^gameField$|^gameFieldWithItems/')
    while read -r rate name value; do record "$b" "${name}_$rate" "$value"; done < <(smoothness "$b")
  done
done
# Frame cost across levels, windowed: one short run each.
for b in "${builds[@]}"; do
  for level in 1 15 30; do windowed "$b" "level$level" 720x1506 600 "$level"; done
done

# The start, timed from outside the game with the builds in turns.
start_figures="$work/start_figures"
# With the renderer the game picks, as a player starts it.
env -u SDL_RENDER_DRIVER RUNS="${START_RUNS:-21}" FIGURES="$start_figures" BUILD="${builds[0]}" \
  bench/start.sh ${builds[1]:+"${builds[1]}"} > "$work/start_table"
while read -r b key value; do record "$b" "$key" "$value"; done < "$start_figures"

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else print v[int((NR + 1) / 2)] }'; }
figure() { printf '%s' "${results["$1|$2"]:-}" | median; }

row() {  # label, measure key, goal
  local label=$1 key=$2 goal=$3 mine other
  mine=$(figure "${builds[0]}" "$key")
  if [ ${#builds[@]} -gt 1 ]; then
    other=$(figure "${builds[1]}" "$key")
    printf '| %-44s | %10s | %10s | %7s | %-12s |\n' "$label" "$other" "$mine" \
      "$(awk -v a="$mine" -v b="$other" 'BEGIN { if (a + 0 > 0 && b + 0 > 0) printf "%.2f", a / b; else print "-" }')" "$goal"
  else
    printf '| %-44s | %10s | %-12s |\n' "$label" "$mine" "$goal"
  fi
}

echo
if [ ${#builds[@]} -gt 1 ]; then
  echo "this build: ${builds[0]}   other build: ${builds[1]}   (ratio: this / other; median of $runs runs)"
  printf '| %-44s | %10s | %10s | %7s | %-12s |\n' measure other this ratio goal
  printf '|%s|%s|%s|%s|%s|\n' "$(printf -- '-%.0s' {1..46})" ------------ ------------ --------- --------------
else
  echo "build: ${builds[0]}   (median of $runs runs)"
  printf '| %-44s | %10s | %-12s |\n' measure this goal
  printf '|%s|%s|%s|\n' "$(printf -- '-%.0s' {1..46})" ------------ --------------
fi
row "frame CPU median, 720x1280 (ms)" frame_median_720 "<= 0.5"
row "frame CPU p95, 720x1280 (ms)" frame_p95_720 "<= 1"
row "frame CPU median, 1080x1920 (ms)" frame_median_1080 "<= 0.5"
row "frame CPU p95, 1080x1920 (ms)" frame_p95_1080 "<= 1"
row "CPU per 20 s of play, 720x1280 (s)" cpu20_720 "<= 1.5"
row "CPU per 20 s of play, 1080x1920 (s)" cpu20_1080 "<= 1.5"
row "frames per second, window (720x1280)" fps_720 "~60"
row "headless autoplay speed (x real time)" speed_long ">= 4000"
row "headless autoplay speed per CPU second (x)" speed_cpu_long ">= 4000"
row "logic + physics per frame, 88 bricks (us)" logic "<= 4"
row "peak RSS headless, 20000 frames (MB)" rss_headless_short "<= 8"
row "peak RSS headless, 200000 frames (MB)" rss_headless_long "-"
row "peak RSS windowed, 720x1280 (MB)" rss_720 "<= 25"
row "peak RSS windowed, 1080x1920 (MB)" rss_1080 "-"
for size in 720x1280 1080x1920; do
  row "start to first frame, $size, warm (ms)" "start_${size%x*}_warm_wall" "<= 60"
  row "  CPU of it (ms)" "start_${size%x*}_warm_cpu" "-"
  row "  the same, sprite cache empty (ms)" "start_${size%x*}_cold_wall" "-"
done
for rate in 60 120; do
  row "ball in flight, frames that show no move, $rate Hz (%)" "still_pct_$rate" "0"
  row "  the same drawn at the last step, as before (%)" "still_pct_stepped_$rate" "-"
  row "ball's per-frame steps > 1 px apart, $rate Hz (%)" "uneven_pct_$rate" "~0"
  row "  the same drawn at the last step, as before (%)" "uneven_pct_stepped_$rate" "-"
done
for n in 0 50 100 200 400; do row "frame with $n falling bodies (us)" "bodies_$n" "linear"; done
for level in 1 15 30; do row "frame CPU median, level $level, 720x1280 (ms)" "frame_median_level$level" "flat"; done
cat "$work/start_table"
