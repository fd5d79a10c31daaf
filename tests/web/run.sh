#!/usr/bin/env bash
# The browser test: builds the web version, installs the pinned puppeteer-core when it
# is missing, and plays the site in headless Chromium (node's test runner). The desktop
# game and the scoreboard server come from the desktop build (CTest names them; by hand,
# build/).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
"$root/tools/web/build.sh"
if [ ! -d "$here/node_modules/puppeteer-core" ]; then
  (cd "$here" && npm ci --no-audit --no-fund --loglevel=error)
fi
cd "$here"
BRICKFALL_WEB_SITE="$root/build-web/site" BRICKFALL_ASSETS="$root/assets" \
  BRICKFALL_GAME="${BRICKFALL_GAME:-$root/build/brickfall}" \
  BRICKFALL_SCOREBOARD_SERVER="${BRICKFALL_SCOREBOARD_SERVER:-$root/build/brickfall-server}" \
  node --test web_test.mjs
