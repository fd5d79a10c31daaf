#!/usr/bin/env bash
# Makes the web version's PNGs smaller: each becomes a 256-colour picture (pngquant,
# dithered, at a quality the eye does not tell from the original) when that is smaller,
# and stays as it is otherwise (a smooth gradient can come out larger). Then zopflipng
# compresses whichever it is again, pixel for pixel the same, a tenth to a third smaller.
#   tools/web/pack-pictures.sh FILE...
set -euo pipefail
# Keeps $2 in place of $1 when it came out smaller.
keep_smaller() {
  if [ -s "$2" ] && [ "$(stat -c %s "$2")" -lt "$(stat -c %s "$1")" ]; then mv "$2" "$1"; else rm -f "$2"; fi
}
for file in "$@"; do
  packed="$file.packed"
  # pngquant exits 98 or 99 when it cannot keep the quality: the original stays.
  pngquant --quality=80-98 --speed 1 --strip --force --output "$packed" -- "$file" 2>/dev/null || rm -f "$packed"
  keep_smaller "$file" "$packed"
  zopflipng -y "$file" "$packed" >/dev/null || { echo "pack-pictures: zopflipng cannot pack $file" >&2; exit 1; }
  keep_smaller "$file" "$packed"
done
