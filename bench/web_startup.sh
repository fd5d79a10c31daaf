#!/usr/bin/env bash
# The steps of the web version's start-up at 6x CPU (bench/web_startup.mjs): the built
# game linked again with its function names into a scratch copy of the site, so that a
# CPU profile can tell the steps apart. Needs the web build (make web).
#   bench/web_startup.sh [RUNS]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
objects="$root/build-web/game/src"
if [ ! -f "$objects/CMakeFiles/brickfall.dir/link.txt" ] || [ ! -d "$root/build-web/site" ]; then
  echo "web_startup: the web version is not built; build it first with make web" >&2
  exit 1
fi
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
cp -a "$root/build-web/site" "$scratch/site"
# The web build's own link line, with the names kept and the game written to the copy.
link="$(sed "s#-o [^ ]*/brickfall\.js#--profiling-funcs -o $scratch/site/brickfall.js#" \
  "$objects/CMakeFiles/brickfall.dir/link.txt")"
(cd "$objects" && NODE_PATH=/usr/share/nodejs sh -c "$link")
[ -d "$root/tests/web/node_modules/puppeteer-core" ] || (cd "$root/tests/web" && npm ci --no-audit --no-fund --loglevel=error)
node "$root/bench/web_startup.mjs" "$scratch/site" "${1:-5}"
