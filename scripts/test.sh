#!/usr/bin/env bash
# Builds and runs every test: a warnings-clean release build, its Debian
# package installed and run, the same tests under AddressSanitizer+
# UndefinedBehaviorSanitizer, the threaded tests under ThreadSanitizer, the
# fuzz targets, and the Windows build under Wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)

bash scripts/install-deps.sh test windows

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS=suppressions=$root/cmake/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=suppressions=$root/cmake/tsan.supp:halt_on_error=1:second_deadlock_stack=1

leg() { echo; echo "==== $* ===="; }

leg "release build and tests"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWARNINGS_AS_ERRORS=ON
cmake --build build/release -j"$jobs"
ctest --test-dir build/release --output-on-failure -j"$jobs"

leg "Debian package of the release build, installed into a throw-away root"
bash scripts/package-check.sh build/release

leg "AddressSanitizer + UndefinedBehaviorSanitizer"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=address,undefined -DBUILD_BENCHMARKS=OFF
cmake --build build/asan -j"$jobs"
ctest --test-dir build/asan --output-on-failure -j"$jobs" -LE no-asan

leg "ThreadSanitizer (threaded tests)"
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=thread -DBUILD_BENCHMARKS=OFF
cmake --build build/tsan -j"$jobs"
ctest --test-dir build/tsan --output-on-failure -j"$jobs" -L threaded

if command -v clang++ >/dev/null 2>&1 && [ -x scripts/fuzz.sh ]; then
  leg "fuzz targets"
  bash scripts/fuzz.sh
fi

if [ -x scripts/windows-tests.sh ]; then
  leg "Windows build under Wine"
  bash scripts/windows-tests.sh
fi

echo; echo "All tests passed."
