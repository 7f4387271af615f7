#!/usr/bin/env bash
# Builds everything and runs the whole test suite: on the Release build in
# build/ (with the smoke run of every benchmark, label bench-smoke), once
# more there with OpenBLAS on its generic kernel and one thread (the results
# must not depend on the BLAS kernel, its threads or the CPU), then on a
# build with AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/
# that stops at the first report; then the tests whose work runs on several
# threads (label threads) on a ThreadSanitizer build in build-tsan/ of the
# test programs that hold them, and last the smoke run of the readers' fuzz
# targets (tools/fuzz.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc)"
bash tools/build.sh
(cd build && ctest --output-on-failure -j "$jobs")

# Prescott: the generic x86-64 kernel, which OpenBLAS falls back to on a
# CPU it does not know and whose rounding differs most from the others;
# other machines keep their kernel and take one thread. The checks of the
# sources (headers, layout, layering) do not depend on it.
blas=(OPENBLAS_NUM_THREADS=1)
if [ "$(uname -m)" = x86_64 ]; then blas+=(OPENBLAS_CORETYPE=Prescott); fi
(cd build && env "${blas[@]}" ctest --output-on-failure -j "$jobs" -E '^(headers|format|layering)')

sanitize="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
  -DCMAKE_CXX_FLAGS="$sanitize" -DCMAKE_EXE_LINKER_FLAGS="$sanitize" >/dev/null
cmake --build build-asan -j "$jobs"
(cd build-asan &&
  ASAN_OPTIONS=halt_on_error=1:abort_on_error=0:detect_leaks=1 \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    ctest --output-on-failure -j "$jobs")

# OpenBLAS's own thread pool is suppressed by name (tools/tsan.supp). The
# tests run without address-space randomisation (setarch -R), which the
# sanitizer's fixed memory layout needs on kernels with more random bits.
tsan="-fsanitize=thread"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
  -DCMAKE_CXX_FLAGS="$tsan" -DCMAKE_EXE_LINKER_FLAGS="$tsan" >/dev/null
cmake --build build-tsan -j "$jobs" --target threaded_tests
suppressions="$PWD/tools/tsan.supp"
(cd build-tsan &&
  TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$suppressions" \
    setarch "$(uname -m)" -R ctest --output-on-failure -j "$jobs" -L '^threads$')

bash tools/fuzz.sh
