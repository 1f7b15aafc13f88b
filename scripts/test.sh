#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine, builds and runs every test:
# the sanitizer build (address + undefined behaviour), the extra suites in
# scripts/ci.d/, and last the main build, whose ctest summary closes the output.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAUDIT_WERROR=ON \
  -DBUILD_TESTING=ON -DAUDIT_BENCH=ON >/dev/null
cmake --build build -j"$jobs"

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DAUDIT_SANITIZE=ON \
  -DAUDIT_WERROR=ON -DAUDIT_BENCH=OFF >/dev/null
cmake --build build-asan -j"$jobs"
echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
# QThread::wait() returns once a worker's run() has returned, before the
# thread's own exit frees libxml2's per-thread state: a program that ends
# right after can be caught in between, which is no leak.
lsan_supp=$PWD/build-asan/lsan.supp
echo 'leak:xmlGetGlobalState' >"$lsan_supp"
# A sanitizer's options are split at blanks: a path in them is quoted.
ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="suppressions='$lsan_supp'" UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs"

for extra in scripts/ci.d/*.sh; do
  [ -e "$extra" ] || continue
  echo "== $extra"
  bash "$extra"
done

echo "== tests"
ctest --test-dir build --output-on-failure -j"$jobs"
