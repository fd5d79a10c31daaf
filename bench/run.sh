#!/usr/bin/env bash
# Whole-process figures: the windowed frame cost under Xvfb with the software
# renderer (a full 88-brick field, HUD text, particles, the bot playing), the time
# from start to the first presented frame, and peak memory windowed and headless.
# Then the engine's own micro-benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
game=$build/brickfall
prefs=$(mktemp -d)/settings.json
export SDL_RENDER_DRIVER=software SDL_AUDIODRIVER=dummy

measure() {  # label, then the command; prints the game's stats line and peak RSS
  local label=$1; shift
  local out
  out=$( { /usr/bin/time -f "peak_rss_kb=%M" "$@" 2>&1 >/dev/null; } | grep -E '^(stats|peak_rss)' | tr '\n' ' ')
  echo "$label: $out"
}

measure "windowed (Xvfb, software renderer, level 9, autoplay, 1200 frames)" \
  xvfb-run -a -s "-screen 0 1080x1920x24" $game --scene SampleScene --level 9 --autoplay --seed 1 \
  --max-frames 1200 --stats --prefs "$prefs"
measure "headless (autoplay from the menu, 200000 frames)" \
  $game --headless --autoplay --seed 1 --max-frames 200000 --stats --prefs "$prefs"

"$build"/bench/frame_bench --benchmark_min_time=1
