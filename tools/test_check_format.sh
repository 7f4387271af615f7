#!/usr/bin/env bash
# Proves that tools/check_format.sh catches what it is for: in a small tree
# with the repository's .clang-format, a source in the house layout passes,
# one that runs past 120 columns or is badly indented fails, naming the
# file; --fix then makes the tree pass.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work"/{common,engine,transport,tesk,vibrel,tests,bench}
cp "$here/../.clang-format" "$work/"
printf 'namespace cmn {\n\nint twice(int x) { return 2 * x; }\n\n}  // namespace cmn\n' >"$work/common/twice.cpp"

failed=0
run() { bash "$here/check_format.sh" "$@" "$work" 2>&1; }
out=$(run) || { echo "refused a formatted tree:"; echo "$out"; failed=1; }

printf 'int   badly( int x ){return x;}\n' >"$work/engine/bad.h"
long="int long_line() { return $(printf '1 + %.0s' {1..40})1; }"
printf '%s\n' "$long" >"$work/tests/long.cpp"
out=$(run)
status=$?
for f in engine/bad.h tests/long.cpp; do
  if [ "$status" -ne 1 ] || ! grep -q "^$f: not formatted" <<<"$out"; then
    echo "not caught: $f (status $status)"
    echo "$out"
    failed=1
  fi
done

run --fix >/dev/null
out=$(run) || { echo "still refused after --fix:"; echo "$out"; failed=1; }
[ "$failed" -eq 0 ] && echo "format check: unformatted files caught, formatted ones passed"
exit "$failed"
