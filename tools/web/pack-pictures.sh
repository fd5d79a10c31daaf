#!/usr/bin/env bash
# Makes the web version's PNGs smaller: each becomes a 256-colour picture (pngquant,
# dithered, at a quality the eye does not tell from the original) when that is smaller,
# and stays as it is otherwise (a smooth gradient can come out larger).
#   tools/web/pack-pictures.sh FILE...
set -euo pipefail
for file in "$@"; do
  packed="$file.packed"
  # pngquant exits 98 or 99 when it cannot keep the quality: the original stays.
  if pngquant --quality=80-98 --speed 1 --strip --force --output "$packed" -- "$file" 2>/dev/null &&
     [ "$(stat -c %s "$packed")" -lt "$(stat -c %s "$file")" ]; then
    mv "$packed" "$file"
  else
    rm -f "$packed"
  fi
done
