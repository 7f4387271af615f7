#!/usr/bin/env bash
# Builds the fuzz targets of the readers with clang and libFuzzer
# (AddressSanitizer and UndefinedBehaviorSanitizer on) in build-fuzz/ and
# runs them: by default the short smoke run of every target (label
# fuzz-smoke); `tools/fuzz.sh long` runs the longer bounded runs (label
# fuzz). Each run prints its executions in the line "stat::number_of_executed_units".
# Environment: FUZZ_JOBS, how many targets run at once (default: all cores);
# FUZZ_RUNS and FUZZ_SECONDS, the bounds of each long run (executions,
# default 200000, and seconds, default none: whichever comes first).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
jobs="${FUZZ_JOBS:-$(nproc)}"
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
  -DCMAKE_CXX_FLAGS="$flags" -DTESK_TESTS=OFF -DTESK_FUZZ=ON \
  -DTESK_FUZZ_RUNS="${FUZZ_RUNS:-200000}" -DTESK_FUZZ_SECONDS="${FUZZ_SECONDS:-0}" >/dev/null
cmake --build build-fuzz -j "$jobs"
label='^fuzz-smoke$'
[ "${1:-}" = long ] && label='^fuzz$'
cd build-fuzz
# Each target works in a scratch directory of its own under /tmp, which it
# removes when it ends normally: none of this run may be left.
scratch() { find /tmp -maxdepth 1 -name 'tesk_fuzz_*' 2>/dev/null | sort; }
before="$(scratch)"
ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --output-on-failure -j "$jobs" -L "$label"
left="$(comm -13 <(echo "$before") <(scratch))"
if [ -n "$left" ]; then
  echo "fuzz targets left their scratch directories:" >&2
  echo "$left" >&2
  exit 1
fi
