#!/usr/bin/env bash
# The web version's figures: transfer size, first frame and frame CPU in Chromium.
# Builds the site first (make web) and fetches the browser test's puppeteer-core.
#   bench/web.sh [OTHER_SITE]   (OTHER_SITE: another build's build-web/site, whose first
#                                visits alternate with this one's)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/tools/web/build.sh" >/dev/null
[ -d "$root/tests/web/node_modules/puppeteer-core" ] || (cd "$root/tests/web" && npm ci --no-audit --no-fund --loglevel=error)
node "$root/bench/web_bench.mjs" "$root/build-web/site" "$@"
