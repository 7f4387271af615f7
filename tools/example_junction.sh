#!/usr/bin/env bash
# Runs the junction example in a scratch directory: a carbon chain between
# two metal wires, one transport calculation whose phonon stage gives the
# damping rate of each of the molecule's modes by the contact, then the
# current and the power the electrons dissipate into each mode; last the
# figures of the results (tools/plot_results.py).
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
cd "$repo"
bash tools/build.sh --target tesk
work=$(mktemp -d)
cp -r examples/junction/. "$work"
export TAVRIK_DIR="$repo/tests/data/sk"
cd "$work"
echo "== running tesk in $work (standard output in tesk.out)"
"$repo/build/tesk" < tesk.in > tesk.out
echo "== damping rates by the contact (LDSP/Pscat.dat: wavenumber in 1/cm, rate in 1/s):"
cat LDSP/Pscat.dat
echo "== the modes as the transport loop takes them:"
sed -n '/ #   Frequency        Jq          Nq0/,/^ *$/p' tesk.out
echo "== current and power dissipated per mode (last transport call):"
sed -n '/ POWER STATISTICS:/,/ Power=/p' tesk.out | tail -n +3
tail -n 2 tesk.out
echo "== figures of the results (tools/plot_results.py):"
python=/usr/bin/python3
[ -x "$python" ] || python=python3
"$python" "$repo/tools/plot_results.py" "$work" || echo "(no figures: see the message above)"
