#!/usr/bin/env bash
# Builds everything and runs the whole test suite twice: on the Release build
# in build/, then on a build with AddressSanitizer and
# UndefinedBehaviorSanitizer in build-asan/ that stops at the first report,
# and last the smoke run of the readers' fuzz targets (tools/fuzz.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc)"
bash tools/build.sh
(cd build && ctest --output-on-failure -j "$jobs")

sanitize="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
  -DCMAKE_CXX_FLAGS="$sanitize" -DCMAKE_EXE_LINKER_FLAGS="$sanitize" >/dev/null
cmake --build build-asan -j "$jobs"
cd build-asan
ASAN_OPTIONS=halt_on_error=1:abort_on_error=0:detect_leaks=1 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --output-on-failure -j "$jobs"
cd ..
bash tools/fuzz.sh
