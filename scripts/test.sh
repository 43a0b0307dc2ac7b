#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds with warnings as errors, and runs
# every test: the normal build, its Debian package, the same suite under
# AddressSanitizer and UndefinedBehaviorSanitizer, and a short bounded run of
# each fuzz target.
# FUZZ_SECONDS sets the time per fuzz target (default 20; 0 skips them).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
jobs=$(nproc)
fuzz_seconds=${FUZZ_SECONDS:-20}

echo "== build and test"
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIVZIP_WERROR=ON >/dev/null
cmake --build build-test -j "$jobs"
ctest --test-dir build-test -j "$jobs" --output-on-failure --timeout 600

echo "== Debian package"
scripts/check_package.sh build-test

echo "== sanitizers"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKIVZIP_WERROR=ON -DKIVZIP_SANITIZE=ON \
  -DKIVZIP_BUILD_DEMO=OFF >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan -j "$jobs" --output-on-failure --timeout 900

if [ "$fuzz_seconds" -gt 0 ]; then
  echo "== fuzz targets, ${fuzz_seconds}s each"
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKIVZIP_BUILD_FUZZ=ON -DKIVZIP_BUILD_DEMO=OFF -DKIVZIP_BUILD_TESTS=OFF >/dev/null
  cmake --build build-fuzz -j "$jobs"
  scripts/fuzz.sh "$fuzz_seconds"
fi
