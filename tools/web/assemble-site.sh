#!/usr/bin/env bash
# Puts the web site together around the linked game (brickfall.js, .wasm and .data,
# and brickfall-later.data with LATER_LIST saying what it holds, already in SITE): the
# page, its script, the manifest, the icons and the service worker. The build's version
# is a hash of every file, so a changed build gets new file names (?v=VERSION) and a new
# offline copy.
#   tools/web/assemble-site.sh WEB_DIR SITE LATER_LIST
set -euo pipefail
web=$1
site=$2
later_list=$3
game=(brickfall.js brickfall.wasm brickfall.data brickfall-later.data)
sources=(index.html page.js sw.js manifest.webmanifest icons/icon-192.png icons/icon-512.png)

for file in "${game[@]}"; do
  [ -f "$site/$file" ] || { echo "assemble-site: $site/$file is missing" >&2; exit 1; }
done
version="$( (cd "$site" && sha256sum "${game[@]}"; cd "$web" && sha256sum "${sources[@]}"; sha256sum <"$later_list") | sha256sum | cut -c1-16)"

bytes() { stat -c %s "$site/$1"; }
downloads="{\"brickfall.js\": $(bytes brickfall.js), \"brickfall.wasm\": $(bytes brickfall.wasm), \"brickfall.data\": $(bytes brickfall.data)}"
shell="[\"./\", \"index.html\", \"page.js?v=$version\", \"manifest.webmanifest\", \"icons/icon-192.png\", \"icons/icon-512.png\"]"
game_files="[$(for file in "${game[@]}"; do printf '"%s?v=%s", ' "$file" "$version"; done | sed 's/, $//')]"

mkdir -p "$site/icons"
cp "$web/manifest.webmanifest" "$site/"
cp "$web/icons/icon-192.png" "$web/icons/icon-512.png" "$site/icons/"
"$(dirname "$0")/pack-pictures.sh" "$site/icons/icon-192.png" "$site/icons/icon-512.png"
sed "s/@VERSION@/$version/g" "$web/index.html" >"$site/index.html"
sed -e "s/@VERSION@/$version/g" -e "s/@DOWNLOADS@/$downloads/" -e "s|@LATER_FILES@|$(cat "$later_list")|" \
  "$web/page.js" >"$site/page.js"
sed -e "s/@VERSION@/$version/g" -e "s|@SHELL@|$shell|" -e "s|@GAME@|$game_files|" "$web/sw.js" >"$site/sw.js"
