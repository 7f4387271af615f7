#!/usr/bin/env bash
# Installs the Debian packages the build needs, when they are missing
# (libtsan2: the ThreadSanitizer runtime of g++ for tools/test.sh;
# clang-format: the layout check of tools/check_format.sh;
# python3-matplotlib: the figures of tools/plot_results.py and its test).
set -euo pipefail
pkgs="cmake g++ make libopenblas-dev libgtest-dev clang libclang-rt-14-dev libtsan2 clang-format python3-matplotlib"
missing=""
for p in $pkgs; do
  dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages:$missing" >&2
  echo "run as root: apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y$missing" >&2
  exit 1
fi
apt-get update -qq
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing >/dev/null
