#!/usr/bin/env bash
# Fails (status 1) when a C++ source of the tree differs from what
# clang-format makes of it with the tree's .clang-format, naming each such
# file; `bash tools/check_format.sh --fix` formats them in place.
#
#   check_format.sh [--fix] [repository-root]
set -uo pipefail
fix=0
if [ "${1:-}" = --fix ]; then
  fix=1
  shift
fi
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
cd "$root" || exit 2
format="$(command -v clang-format || command -v clang-format-14)" || {
  echo "format: clang-format is not installed (bash tools/deps.sh)"
  exit 2
}
mapfile -t files < <(find common engine transport tesk vibrel tests bench \
  -path tests/fuzz/corpus -prune -o -path tests/golden -prune -o \
  \( -name '*.h' -o -name '*.cpp' \) -print | sort)
if [ "$fix" -eq 1 ]; then
  "$format" -i "${files[@]}"
  exit 0
fi
bad=0
for f in "${files[@]}"; do
  if ! "$format" "$f" | cmp -s - "$f"; then
    echo "$f: not formatted (bash tools/check_format.sh --fix)"
    bad=$((bad + 1))
  fi
done
if [ "$bad" -gt 0 ]; then
  echo "format: $bad file(s) differ from clang-format's layout"
  exit 1
fi
echo "format: every source keeps the tree's layout"
