#!/usr/bin/env bash
# Builds the libraries the web version links (SDL2, SDL2_image, SDL2_ttf with FreeType,
# Box2D, SQLite, libsodium) for WebAssembly with Debian's emscripten, from Debian's own
# source packages, into DEPS/prefix. Each library is built once: its stamp records the
# source version and the options, so a second run does nothing.
#   tools/web/build-deps.sh [DEPS]      (default build-web/deps)
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
deps="$(mkdir -p "${1:-build-web/deps}" && cd "${1:-build-web/deps}" && pwd)"
prefix="$deps/prefix"
jobs="$(nproc)"
mkdir -p "$deps/src" "$deps/build" "$deps/stamps" "$prefix"

# Debian's emcc runs node tools that live in Debian's node folder.
export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"
# Libraries are built for size: the whole page is one download on a phone.
export CFLAGS="-Os" CXXFLAGS="-Os"

log() { echo "web deps: $*" >&2; }

# apt-get source needs deb-src entries; Debian images often ship without them.
ensure_deb_src() {
  if apt-get source --print-uris -qq libsdl2 >/dev/null 2>&1; then return; fi
  if [ "$(id -u)" -ne 0 ]; then
    log "apt-get source needs deb-src entries in /etc/apt/sources.list*; run this as root once to add them"
    exit 1
  fi
  local added=/etc/apt/sources.list.d/brickfall-deb-src
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources >"$added.sources"
  elif [ -f /etc/apt/sources.list ]; then
    sed -n 's/^deb \(.*\)/deb-src \1/p' /etc/apt/sources.list >"$added.list"
  fi
  log "added deb-src entries; updating the package lists"
  apt-get update -qq
}

# Unpacks Debian's source package $1 under src/ (once) and prints its folder.
unpack() {
  local package=$1 version dir
  version="$(apt-cache showsrc "$package" | sed -n 's/^Version: //p' | head -1)"
  [ -n "$version" ] || { log "no source package $package"; exit 1; }
  dir="$deps/src/$package-$version"
  if [ ! -f "$dir/.unpacked" ]; then
    rm -rf "$dir" "$deps/src/download-$package"
    mkdir -p "$deps/src/download-$package"
    # apt-get warns that it fetches as root when _apt cannot write here; that is fine.
    (cd "$deps/src/download-$package" && apt-get source -qq --download-only "$package" >../download.log 2>&1 &&
      dpkg-source --no-check -x ./*.dsc "$dir" >>../download.log 2>&1) || { cat "$deps/src/download.log"; exit 1; }
    rm -rf "$deps/src/download-$package"
    touch "$dir/.unpacked"
  fi
  echo "$dir"
}

# Runs "$2..." to build library $1 unless its stamp says this exact build is done.
# The stamp holds the source folder and the build function's text.
built() {
  local name=$1 source=$2 recipe
  recipe="$(declare -f "build_$name")|$source|$CFLAGS"
  if [ -f "$deps/stamps/$name" ] && [ "$(cat "$deps/stamps/$name")" = "$recipe" ]; then return 0; fi
  return 1
}
stamp() { echo "$(declare -f "build_$1")|$2|$CFLAGS" >"$deps/stamps/$1"; }

cmake_build() {
  local name=$1 source=$2
  shift 2
  rm -rf "$deps/build/$name"
  emcmake cmake -S "$source" -B "$deps/build/$name" -G Ninja -Wno-dev \
    -DCMAKE_BUILD_TYPE=MinSizeRel -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_FIND_ROOT_PATH="$prefix" -DBUILD_SHARED_LIBS=OFF "$@" >"$deps/build/$name.log" 2>&1 ||
    { tail -40 "$deps/build/$name.log"; exit 1; }
  cmake --build "$deps/build/$name" -j "$jobs" >>"$deps/build/$name.log" 2>&1 || { tail -40 "$deps/build/$name.log"; exit 1; }
  cmake --install "$deps/build/$name" >>"$deps/build/$name.log" 2>&1 || { tail -40 "$deps/build/$name.log"; exit 1; }
}

# SDL with only what a page needs: video, events, audio, timers, joystick (gamepads).
# No threads: the page runs on the browser's main thread. Lean and mean: the browser
# draws through WebGL, so SDL's own surface blitters are only needed for the few format
# changes while pictures load, which its generic blitter does.
build_sdl2() {
  CFLAGS="$CFLAGS -DSDL_LEAN_AND_MEAN=1" cmake_build sdl2 "$1" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL2_DISABLE_SDL2MAIN=ON \
    -DSDL2_DISABLE_UNINSTALL=ON -DSDL_THREADS=OFF -DSDL_PTHREADS=OFF -DSDL_ATOMIC=OFF -DSDL_HAPTIC=OFF \
    -DSDL_HIDAPI=OFF -DSDL_SENSOR=OFF -DSDL_POWER=OFF -DSDL_LOCALE=OFF -DSDL_LOADSO=OFF -DSDL_CPUINFO=OFF \
    -DSDL_FILESYSTEM=OFF -DSDL_MISC=OFF -DSDL_DISKAUDIO=OFF -DSDL_DUMMYAUDIO=OFF -DSDL_DUMMYVIDEO=OFF \
    -DSDL_OPENGL=OFF -DSDL_OPENGLES=ON -DSDL_ASSERTIONS=disabled
}

# Only the modules a hinted TrueType font needs: the driver with its bytecode
# interpreter, the SFNT tables and the anti-aliasing rasteriser. The game's font maps
# characters through its own cmap, so the PostScript glyph-name tables (55 KB) stay out,
# and so does the inflater for compressed (WOFF) fonts, which the page never loads.
build_freetype() {
  cat >"$1/include/freetype/config/ftmodule.h" <<'MODULES'
FT_USE_MODULE( FT_Driver_ClassRec, tt_driver_class )
FT_USE_MODULE( FT_Module_Class, sfnt_module_class )
FT_USE_MODULE( FT_Renderer_Class, ft_smooth_renderer_class )
MODULES
  sed -i 's|^#define FT_CONFIG_OPTION_USE_ZLIB$|/* #define FT_CONFIG_OPTION_USE_ZLIB */|' "$1/include/freetype/config/ftoption.h"
  cmake_build freetype "$1" -DFT_DISABLE_ZLIB=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON \
    -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON
}

# PNG through stb_image; the game's art is all PNG.
build_sdl2_image() {
  cmake_build sdl2_image "$1" -DSDL2IMAGE_SAMPLES=OFF -DSDL2IMAGE_VENDORED=OFF -DSDL2IMAGE_DEPS_SHARED=OFF \
    -DSDL2IMAGE_BACKEND_STB=ON -DSDL2IMAGE_PNG=ON -DSDL2IMAGE_JPG=OFF -DSDL2IMAGE_BMP=OFF -DSDL2IMAGE_GIF=OFF \
    -DSDL2IMAGE_LBM=OFF -DSDL2IMAGE_PCX=OFF -DSDL2IMAGE_PNM=OFF -DSDL2IMAGE_QOI=OFF -DSDL2IMAGE_SVG=OFF \
    -DSDL2IMAGE_TGA=OFF -DSDL2IMAGE_XCF=OFF -DSDL2IMAGE_XPM=OFF -DSDL2IMAGE_XV=OFF -DSDL2IMAGE_AVIF=OFF \
    -DSDL2IMAGE_JXL=OFF -DSDL2IMAGE_TIF=OFF -DSDL2IMAGE_WEBP=OFF
  # Its installed config still asks for libpng and libjpeg, which the stb backend never uses.
  sed -i 's/^if(SDL2IMAGE_\(JPG\|PNG\) AND NOT SDL2IMAGE_VENDORED/if(SDL2IMAGE_\1 AND NOT SDL2IMAGE_BACKEND_STB AND NOT SDL2IMAGE_VENDORED/' \
    "$prefix/lib/cmake/SDL2_image/SDL2_imageConfig.cmake"
}

build_sdl2_ttf() {
  cmake_build sdl2_ttf "$1" -DSDL2TTF_SAMPLES=OFF -DSDL2TTF_VENDORED=OFF -DSDL2TTF_HARFBUZZ=OFF
}

build_box2d() {
  cmake_build box2d "$1" -DBOX2D_BUILD_UNIT_TESTS=OFF -DBOX2D_BUILD_TESTBED=OFF -DBOX2D_BUILD_DOCS=OFF
}

# SQLite's source tree makes its one-file amalgamation with host tools (tclsh), its
# parser generated without the SQL the leaderboard never uses (it does use views, window
# functions, upserts and pragma functions, which need virtual tables); that file is then
# compiled for the web with threads and extension loading off.
build_sqlite() {
  local source=$1 work="$deps/build/sqlite"
  local options="-DSQLITE_THREADSAFE=0 -DSQLITE_DEFAULT_MEMSTATUS=0 -DSQLITE_DQS=0 -DSQLITE_OMIT_LOAD_EXTENSION
    -DSQLITE_OMIT_DEPRECATED -DSQLITE_OMIT_SHARED_CACHE -DSQLITE_OMIT_WAL -DSQLITE_OMIT_JSON
    -DSQLITE_OMIT_UTF16 -DSQLITE_OMIT_COMPLETE -DSQLITE_OMIT_DECLTYPE -DSQLITE_OMIT_GET_TABLE
    -DSQLITE_OMIT_TCL_VARIABLE -DSQLITE_OMIT_TRACE -DSQLITE_OMIT_PROGRESS_CALLBACK
    -DSQLITE_OMIT_AUTHORIZATION -DSQLITE_OMIT_INCRBLOB -DSQLITE_OMIT_DATETIME_FUNCS
    -DSQLITE_OMIT_LOCALTIME -DSQLITE_OMIT_ANALYZE
    -DSQLITE_OMIT_AUTOINCREMENT -DSQLITE_OMIT_AUTOVACUUM -DSQLITE_OMIT_REINDEX
    -DSQLITE_OMIT_TRIGGER -DSQLITE_OMIT_FOREIGN_KEY -DSQLITE_OMIT_EXPLAIN
    -DSQLITE_OMIT_CHECK -DSQLITE_OMIT_XFER_OPT
    -DSQLITE_OMIT_DESERIALIZE -DSQLITE_OMIT_CTE"
  options="$(echo $options)"
  rm -rf "$work" && mkdir -p "$work"
  (cd "$work" && "$source/configure" --disable-tcl >"$work.log" 2>&1 &&
    make -j "$jobs" OPTS="$options" sqlite3.c >>"$work.log" 2>&1) || { tail -40 "$work.log"; exit 1; }
  # shellcheck disable=SC2086
  emcc $CFLAGS $options -c "$work/sqlite3.c" -o "$work/sqlite3.o"
  mkdir -p "$prefix/lib" "$prefix/include"
  rm -f "$prefix/lib/libsqlite3.a"
  emar rcs "$prefix/lib/libsqlite3.a" "$work/sqlite3.o"
  cp "$work/sqlite3.h" "$prefix/include/"
}

# libsodium for the device's key and the signatures of its scores, as on the desktop. Its
# source package has no configure script (Debian makes one with autotools at build
# time), and it needs none: every source file is compiled as it stands, without
# assembly or threads, with the version header the source ships for builds without
# configure. Its random numbers come from the browser's crypto.getRandomValues.
build_libsodium() {
  local source=$1 work="$deps/build/libsodium"
  rm -rf "$work" "$prefix/lib/libsodium.a" "$prefix/include/sodium" "$prefix/include/sodium.h"
  mkdir -p "$work/objects" "$prefix/lib" "$prefix/include"
  cp -r "$source/src/libsodium/include/sodium.h" "$source/src/libsodium/include/sodium" "$prefix/include/"
  rm -f "$prefix/include/sodium/version.h.in" "$prefix/include/sodium/Makefile"*
  cp "$source/builds/msvc/version.h" "$prefix/include/sodium/"
  find "$source/src/libsodium" -name '*.c' | sort | while read -r file; do
    # shellcheck disable=SC2086
    emcc $CFLAGS -DSODIUM_STATIC -DCONFIGURED=1 -DNATIVE_LITTLE_ENDIAN=1 -I"$prefix/include" \
      -I"$prefix/include/sodium" -c "$file" -o "$work/objects/$(echo "${file#"$source"/}" | tr / _).o" ||
      { log "cannot compile $file"; exit 1; }
  done
  emar rcs "$prefix/lib/libsodium.a" "$work"/objects/*.o
}

# Header-only libraries: the copies Debian installs for the desktop build serve the web
# build too (nlohmann-json3-dev, libcli11-dev).
build_headers() {
  mkdir -p "$prefix/include" "$prefix/share/cmake"
  rm -rf "$prefix/include/nlohmann" "$prefix/include/CLI" "$prefix/share/cmake/nlohmann_json" "$prefix/share/cmake/CLI11"
  cp -r /usr/include/nlohmann /usr/include/CLI "$prefix/include/"
  cp -r /usr/share/cmake/nlohmann_json /usr/share/cmake/CLI11 "$prefix/share/cmake/"
}

step() {
  local name=$1 source=$2 started
  if built "$name" "$source"; then return; fi
  log "building $name from $(basename "$source")"
  started=$SECONDS
  "build_$name" "$source"
  stamp "$name" "$source"
  log "$name done in $((SECONDS - started)) s"
}

command -v emcc >/dev/null || { log "emcc not found: run tools/install-deps.sh"; exit 1; }
ensure_deb_src
step sdl2 "$(unpack libsdl2)"
step freetype "$(unpack freetype)"
step sdl2_image "$(unpack libsdl2-image)"
step sdl2_ttf "$(unpack libsdl2-ttf)"
step box2d "$(unpack box2d)"
step sqlite "$(unpack sqlite3)"
step libsodium "$(unpack libsodium)"
step headers "$(dpkg-query -W -f='${Version} ' nlohmann-json3-dev libcli11-dev)"
