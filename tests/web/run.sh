#!/usr/bin/env bash
# The browser test: brings the built web version up to date with the sources, installs
# the pinned puppeteer-core when it is missing, and plays the site in headless Chromium
# (node's test runner). The web libraries and the first build of the site are a step of
# their own before the tests (`make web`, which `make test` runs), never part of this
# test. The desktop game and the scoreboard server come from the desktop build (CTest
# names them; by hand, build/).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
if [ ! -f "$root/build-web/game/CMakeCache.txt" ]; then
  echo "web_browser: the web version is not built; build it first with make web (tools/web/build.sh)" >&2
  exit 1
fi
(cd "$root" && cmake --build --preset web -j "$(nproc)")
if [ ! -d "$here/node_modules/puppeteer-core" ]; then
  (cd "$here" && npm ci --no-audit --no-fund --loglevel=error)
fi
cd "$here"
BRICKFALL_WEB_SITE="$root/build-web/site" BRICKFALL_ASSETS="$root/assets" \
  BRICKFALL_GAME="${BRICKFALL_GAME:-$root/build/brickfall}" \
  BRICKFALL_SCOREBOARD_SERVER="${BRICKFALL_SCOREBOARD_SERVER:-$root/build/brickfall-server}" \
  node --test web_test.mjs
