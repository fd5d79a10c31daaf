#!/usr/bin/env bash
# Format and static checks: clang-format must leave every C++ file as it is, and
# clang-tidy (the checks in .clang-tidy) must find nothing in the sources.
#   tools/lint.sh            the whole tree
#   tools/lint.sh --changed  only the files changed against main (and uncommitted)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}

if [ "${1:-}" = "--changed" ]; then
  mapfile -t files < <( { git diff --name-only main...HEAD; git diff --name-only HEAD; } 2>/dev/null |
    sort -u | grep -E '\.(cpp|h)$' | while read -r f; do [ -f "$f" ] && echo "$f"; done)
else
  mapfile -t files < <(git ls-files 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'tools/*.cpp' 'tools/*.h')
fi
[ ${#files[@]} -eq 0 ] && { echo "lint: nothing to check"; exit 0; }

clang-format --dry-run --Werror "${files[@]}"

[ -f "$build/compile_commands.json" ] || cmake --preset release > /dev/null
# Only the sources this build compiles: the web version's entry needs emscripten's headers.
mapfile -t sources < <(printf '%s\n' "${files[@]}" | grep -E '^src/.*\.cpp$' |
  while read -r f; do grep -qF "\"file\": \"$PWD/$f\"" "$build/compile_commands.json" && echo "$f"; done || true)
if [ ${#sources[@]} -gt 0 ]; then
  printf '%s\n' "${sources[@]}" | xargs -P "$(nproc)" -n 4 clang-tidy -p "$build" --quiet 2>/dev/null
fi
echo "lint: ${#files[@]} files clean"
