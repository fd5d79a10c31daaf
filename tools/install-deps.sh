#!/usr/bin/env bash
# Installs the Debian 12 packages that building, playing and testing Brickfall need.
# Run as root it installs what is missing; otherwise it prints the one line to run.
set -euo pipefail

packages=(
  build-essential cmake pkg-config clang-format clang-tidy
  libbox2d-dev
  libsdl2-dev libsdl2-image-dev libsdl2-ttf-dev libx11-dev
  nlohmann-json3-dev libsqlite3-dev libcli11-dev
  libcurl4-openssl-dev libcpp-httplib-dev libpq-dev libicu-dev postgresql libsodium-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-dejavu-core
  xvfb xauth time
  # The web version: emscripten, the Debian sources of its libraries, the font subsetter, the
  # picture packers and the browser its test drives.
  emscripten dpkg-dev tcl ninja-build fonttools pngquant zopfli chromium
  # The scoreboard's many-server benchmark puts HAProxy before its servers.
  haproxy
  # The pace report draws its chart with matplotlib.
  python3 python3-matplotlib
  # The test tools: Python for the tools, clang and its runtime for the fuzz targets.
  clang libclang-rt-14-dev llvm
)
# Node and npm run the browser test; any install of them will do (Debian's or another).
command -v node >/dev/null || packages+=(nodejs)
command -v npm >/dev/null || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Brickfall needs these Debian packages. Install them with:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
