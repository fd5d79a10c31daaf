#!/usr/bin/env bash
# Moves the assets the page's first frame does not need out of the web's copy of the
# assets into one file, which the page downloads after that frame, and writes the list
# of what it holds: a JSON array of [path in the game, bytes], in the file's order.
#   tools/web/bundle-later-files.sh ASSETS MOUNT BUNDLE LIST PATTERN...
# MOUNT is where the game finds ASSETS ("/assets"); each PATTERN is a glob in ASSETS.
set -euo pipefail
assets=$1
mount=$2
bundle=$3
list=$4
shift 4
cd "$assets"
files=()
for pattern in "$@"; do
  for file in $pattern; do
    [ -f "$file" ] || { echo "bundle-later-files: nothing in $assets matches $pattern" >&2; exit 1; }
    # The list is JSON and a sed replacement: plain names only.
    [[ "$file" =~ ^[A-Za-z0-9_./-]+$ ]] || { echo "bundle-later-files: $assets/$file: a name the page cannot carry" >&2; exit 1; }
    files+=("$file")
  done
done
mapfile -t files < <(printf '%s\n' "${files[@]}" | sort -u)
cat "${files[@]}" >"$bundle.part"
{
  separator=
  printf '['
  for file in "${files[@]}"; do
    printf '%s["%s/%s", %s]' "$separator" "$mount" "$file" "$(stat -c %s "$file")"
    separator=', '
  done
  printf ']\n'
} >"$list"
rm -f "${files[@]}"
mv "$bundle.part" "$bundle"
