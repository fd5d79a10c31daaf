#!/usr/bin/env bash
# The time from starting the game to its first frame on the screen, measured from
# outside the process, so any two builds are timed the same way:
#   bench/start.sh [OTHER_BUILD]
# starts this build (BUILD, default build/) and, when given, another build folder (for
# example main before a change) on level 9's field, in turns (A B B A ...), RUNS times
# each (default 21) in a 720x1280 and a 1080x1920 window with the sprite cache warm, and
# COLD_RUNS times (default 5) with an empty one. Each size has one Xvfb of its own for
# the whole series, as a player's display is already running. A run's wall time counts
# from the moment the script starts the process to the return of the first present
# (bench/first_present.c, preloaded, notes it); its CPU time is the process's own (all
# threads) up to then. Printed: the median and the middle half's spread (25th-75th
# percentile) of each, per build, and the ratio of the medians.
#
# FIGURES=FILE also writes each median there as "BUILD KEY VALUE" lines (bench/run.sh
# reads them), KEY as start_720_warm_wall.
#
# CPUS=LIST pins the games (not the X servers) to those processors (taskset -c LIST),
# which steadies the figures on a machine where other work moves them around.
# The window draws with the renderer the game picks, as a player's would, unless
# SDL_RENDER_DRIVER names one (software: what the game ends up with under Xvfb, without
# the way there; a build that tries Mesa's CPU OpenGL first and turns it down pays for
# that try only when the renderer is not named). Sound goes to SDL's silent driver
# unless SDL_AUDIODRIVER names another (a machine without a sound card would otherwise
# time its search for one).
set -euo pipefail
cd "$(dirname "$0")/.."
builds=("${BUILD:-build}")
[ $# -ge 1 ] && builds+=("${1%/}")
runs=${RUNS:-21}
cold_runs=${COLD_RUNS:-5}
for b in "${builds[@]}"; do
  [ -x "$b/brickfall" ] || { echo "start: no $b/brickfall (build it first)" >&2; exit 2; }
done
command -v Xvfb >/dev/null || { echo "start: Xvfb is missing (Debian package xvfb)" >&2; exit 2; }
command -v cc >/dev/null || { echo "start: no C compiler (cc) for bench/first_present.c" >&2; exit 2; }

work=$(mktemp -d)
servers=()
cleanup() {
  for pid in "${servers[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
cc -O2 -shared -fPIC -o "$work/first_present.so" bench/first_present.c -ldl
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}

# An X server with one screen of the given size; prints its display. The server picks a
# free display number itself.
start_display() {
  local screen=$1 fifo="$work/display.$1"
  mkfifo "$fifo"
  Xvfb -displayfd 3 -nolisten tcp -screen 0 "${screen}x24" 3> "$fifo" 2> "$work/xvfb.$screen.log" &
  servers+=($!)
  local number
  read -r number < "$fifo" || { echo "start: Xvfb did not start:" >&2; cat "$work/xvfb.$screen.log" >&2; exit 2; }
  displays[$screen]=":$number"
}

# One start: "WALL_MS CPU_MS". A settings folder of its own per run, the tips already
# seen, so the first frame is the field in play.
start_once() {
  local b=$1 screen=$2 cache=$3 prefs out="$work/first_present" t0
  prefs=$(mktemp -d "$work/prefs.XXXX")
  echo '{"timerGuard": 1}' > "$prefs/settings.json"
  rm -f "$out"
  t0=$EPOCHREALTIME
  if ! DISPLAY=${displays[$screen]} XDG_CACHE_HOME=$cache LD_PRELOAD="$work/first_present.so" FIRST_PRESENT_OUT=$out \
    "$b/brickfall" --scene SampleScene --level 9 --max-frames 2 --prefs "$prefs/settings.json" \
    > /dev/null 2> "$work/err"; then
    echo "start: $b/brickfall failed on a ${screen} screen:" >&2
    cat "$work/err" >&2
    exit 2
  fi
  [ -s "$out" ] || { echo "start: $b/brickfall presented no frame" >&2; exit 2; }
  awk -v t0="$t0" '{ split($2, w, "="); split($3, c, "="); printf "%.2f %.2f\n", (w[2] - t0) * 1000, c[2] }' "$out"
}

declare -A displays
declare -A figures  # "build|size|cache" -> "WALL CPU" lines
sizes=(720x1506 1080x2259)  # the window takes 85 % of the screen's height: 720x1280, 1080x1920
for screen in "${sizes[@]}"; do start_display "$screen"; done
if [ -n "${CPUS:-}" ]; then taskset -cp "$CPUS" $$ > /dev/null; fi

# Each build keeps its own warm cache, filled by one start at each size.
declare -A warm
for b in "${builds[@]}"; do
  warm[$b]=$(mktemp -d "$work/cache.XXXX")
  for screen in "${sizes[@]}"; do start_once "$b" "$screen" "${warm[$b]}" > /dev/null; done
done

order() {  # the builds in turn: A B, then B A, so neither always goes first
  if [ $(($1 % 2)) -eq 0 ]; then printf '%s\n' "${builds[@]}"; else printf '%s\n' "${builds[@]}" | tac; fi
}
for ((run = 0; run < runs; ++run)); do
  [ $((run % 5)) -eq 0 ] && echo "start: warm run $((run + 1)) of $runs" >&2
  for screen in "${sizes[@]}"; do
    while read -r b; do figures["$b|$screen|warm"]+="$(start_once "$b" "$screen" "${warm[$b]}")"$'\n'; done < <(order "$run")
  done
done
for ((run = 0; run < cold_runs; ++run)); do
  for screen in "${sizes[@]}"; do
    while read -r b; do
      figures["$b|$screen|cold"]+="$(start_once "$b" "$screen" "$(mktemp -d "$work/cache.XXXX")")"$'\n'
    done < <(order "$run")
  done
done

# "MEDIAN P25-P75" of one column of a build's figures.
summary() {
  printf '%s' "${figures["$1"]:-}" | awk -v col="$2" '{ print $col }' | sort -g |
    awk '{ v[NR] = $1 }
         function at(q) { return v[int((NR - 1) * q + 1.5)] }
         END { if (NR == 0) print "- -"; else printf "%.1f %.1f-%.1f\n", at(0.5), at(0.25), at(0.75) }'
}

echo
echo "start to first presented frame, ms: median (25th-75th percentile); wall from the process's start, CPU of all its threads"
echo "builds: ${builds[*]}   warm: $runs runs each, cold: $cold_runs   renderer: ${SDL_RENDER_DRIVER:-as the game picks}   load average: $(cut -d' ' -f1-3 /proc/loadavg)${CPUS:+   pinned to $CPUS}"
if [ ${#builds[@]} -gt 1 ]; then
  printf '| %-22s | %-24s | %-24s | %5s |\n' "window, cache" "${builds[1]}" "${builds[0]}" ratio
  printf '|%s|%s|%s|%s|\n' ------------------------ -------------------------- -------------------------- -------
else
  printf '| %-22s | %-24s |\n' "window, cache" "${builds[0]}"
  printf '|%s|%s|\n' ------------------------ --------------------------
fi
for cache in warm cold; do
  for screen in "${sizes[@]}"; do
    for what in wall cpu; do
      col=1
      [ "$what" = cpu ] && col=2
      label="${screen%x*}x$((${screen#*x} * 85 / 100)), $cache, $what"
      read -r mine mine_spread < <(summary "${builds[0]}|$screen|$cache" "$col")
      if [ -n "${FIGURES:-}" ]; then
        for b in "${builds[@]}"; do
          echo "$b start_${screen%x*}_${cache}_$what $(summary "$b|$screen|$cache" "$col" | cut -d' ' -f1)" >> "$FIGURES"
        done
      fi
      if [ ${#builds[@]} -gt 1 ]; then
        read -r other other_spread < <(summary "${builds[1]}|$screen|$cache" "$col")
        printf '| %-22s | %-24s | %-24s | %5s |\n' "$label" "$other ($other_spread)" "$mine ($mine_spread)" \
          "$(awk -v a="$mine" -v b="$other" 'BEGIN { if (a + 0 > 0 && b + 0 > 0) printf "%.2f", a / b; else print "-" }')"
      else
        printf '| %-22s | %-24s |\n' "$label" "$mine ($mine_spread)"
      fi
    done
  done
done
