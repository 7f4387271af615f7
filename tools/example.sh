#!/usr/bin/env bash
# Builds tesk and runs it on the bundled example in a scratch copy.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/build.sh --target tesk
work=$(mktemp -d)
cp -r examples/benzene/. "$work"
cd "$work"
echo "== running tesk in $work"
"$OLDPWD/build/tesk" < tesk.in
