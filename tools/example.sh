#!/usr/bin/env bash
# Builds the programs and runs the bundled example in a scratch directory:
# vibrel makes the mode files of methane from its displaced-geometry
# forces, then tesk reads them.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
cd "$repo"
bash tools/build.sh --target tesk vibrel
work=$(mktemp -d)
mkdir "$work/modes"
cp -r examples/vibrel/. "$work/modes"
echo "== running vibrel in $work/modes"
(cd "$work/modes" && "$repo/build/vibrel" < vibrel.in)
cp -r examples/methane/. "$work"
cp "$work/modes/ev.out" "$work/modes/es.out" "$work"
export TAVRIK_DIR="$repo/tests/data/sk"
cd "$work"
echo "== running tesk in $work"
"$repo/build/tesk" < tesk.in
