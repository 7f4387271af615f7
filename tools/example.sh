#!/usr/bin/env bash
# Builds tesk and runs it on the bundled example in a scratch copy.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
cd "$repo"
bash tools/build.sh --target tesk
work=$(mktemp -d)
cp -r examples/methane/. "$work"
export TAVRIK_DIR="$repo/tests/data/sk"
cd "$work"
echo "== running tesk in $work"
"$repo/build/tesk" < tesk.in
