#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite twice: once in a normal build (gcc,
# warnings as errors) and once built with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer, where the fuzz targets also run for a few seconds each.
# Then the armhf job cross-builds the tree for 32-bit ARM and runs its tests under
# emulation, the end-to-end ones from this gcc build against the armhf program
# (scripts/test-armhf.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh

jobs=$(nproc)
root=$PWD

echo "== build: gcc, warnings as errors"
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DOSTREL_WERROR=ON -DOSTREL_LOG_ROOT="$root/build/test/logroot" >/dev/null
cmake --build build/test -j "$jobs"
echo "== symbols: no global symbol defined twice in the SDK library"
# Several algorithm kits live in one static library; two of them defining the same global
# name would make the link pick one silently.
sdk_lib=build/test/sdk/libqelsdk.a
dups=$(nm -g --defined-only "$sdk_lib" | awk 'NF == 3 && $2 !~ /^[wWvV]$/ {print $3}' | sort | uniq -d)
if [ -n "$dups" ]; then
  echo "global symbols defined more than once in $sdk_lib:" >&2
  echo "$dups" >&2
  exit 1
fi
echo "== tests"
ctest --test-dir build/test -j "$jobs" --output-on-failure --timeout 600

echo "== build: clang, AddressSanitizer + UndefinedBehaviorSanitizer, fuzz targets"
CC=clang CXX=clang++ cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DOSTREL_SANITIZE=ON -DOSTREL_FUZZ=ON -DOSTREL_BENCH=OFF -DOSTREL_WERROR=ON \
  -DOSTREL_LOG_ROOT="$root/build/sanitize/logroot" >/dev/null
cmake --build build/sanitize -j "$jobs"
echo "== tests under ASan/UBSan"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
ctest --test-dir build/sanitize -j "$jobs" --output-on-failure --timeout 900

echo "== armhf: cross build of the tree, its tests run under qemu-arm-static"
bash scripts/test-armhf.sh
