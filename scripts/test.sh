#!/usr/bin/env bash
# Installs what is needed, builds Lirovane and runs every test: once in an ordinary build, then
# again in a build with AddressSanitizer and UndefinedBehaviorSanitizer; then the fuzzers run for
# a bounded time.
# Widget tests run on Qt's offscreen platform; tests of the whole program start their own X
# server and sound server, and stop them again.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)

cmake -S . -B build-tests -DCMAKE_BUILD_TYPE=Debug
cmake --build build-tests -j"$jobs"
ctest --test-dir build-tests --output-on-failure -j"$jobs" --timeout 900

if [ "${LIROVANE_SKIP_SANITIZERS:-0}" != 1 ]; then
    cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DLIROVANE_SANITIZE=ON
    cmake --build build-sanitize -j"$jobs"
    # Leak reports are off: the system's font and display libraries keep caches for the whole
    # process, and the program ends with _Exit, as designed, so there is nothing to learn there.
    ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        ctest --test-dir build-sanitize --output-on-failure -j"$jobs" --timeout 900
fi

if [ "${LIROVANE_SKIP_FUZZ:-0}" != 1 ]; then
    # The readers of outside bytes under libFuzzer (clang), half a minute each from the seeds
    # the build writes; a crash, a hang or a broken rule of the words stops the run.
    cmake -S fuzz -B build-fuzz -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
        -DLIROVANE_FUZZ=ON
    cmake --build build-fuzz -j"$jobs"
    for target in midi lrc cdg zip; do
        ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
            build-fuzz/fuzz_$target -max_total_time=30 -timeout=10 -rss_limit_mb=2048 \
            -artifact_prefix=build-fuzz/ build-fuzz/corpus/$target
    done
fi
