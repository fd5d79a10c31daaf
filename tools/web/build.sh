#!/usr/bin/env bash
# Builds the web version into build-web/site: the libraries once (build-deps.sh), then
# the game and the site around it. `make web` runs this; so does the browser test.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
tools/web/build-deps.sh build-web/deps
cmake --preset web >/dev/null
cmake --build --preset web -j "$(nproc)"
