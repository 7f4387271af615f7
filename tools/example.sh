#!/usr/bin/env bash
# Builds the programs and runs the bundled example in a scratch directory:
# vibrel makes the mode files of methane from its displaced-geometry
# forces, then tesk relaxes methane and, in every evaluation, builds the
# coupling matrices of the modes listed in MODES.DEF by finite differences
# (modes 7 to 15, the nine vibrations; vibrel's first six modes are the
# translations and rotations).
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
echo "== coupling matrices of the last evaluation in $work/COUPL:"
ls "$work/COUPL"
echo "== modes selected for the transport stage (SELMODES.DAT: mode, energy in Hartree, weight):"
cat "$work/SELMODES.DAT"
# The second example: a molecule between two contacts whose vibrations
# leak into the contacts, with the damping rate per mode; it ends with the
# figures of its results (PNG files, named as they are written).
bash "$repo/tools/example_junction.sh"
