#!/usr/bin/env bash
# Installs what is missing, builds MORNET twice (plain, then with AddressSanitizer and
# UndefinedBehaviorSanitizer) with warnings as errors, and runs the whole test suite on each;
# the plain build is also packaged, installed into a scratch root and started from there. It
# checks the formatting first and fuzzes every reader of outside input last.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# The code follows .clang-format; a difference fails the run before anything is built.
bash scripts/check-format.sh
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORNET_WERROR=ON
cmake --build build -j "$jobs"
(cd build && ctest --output-on-failure -j "$jobs")
bash scripts/package-check.sh build

cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMORNET_WERROR=ON \
      -DMORNET_SANITIZE=ON -DMORNET_BUILD_BENCH=OFF
cmake --build build-sanitize -j "$jobs"
(cd build-sanitize && ctest --output-on-failure -j "$jobs")

# Every reader of outside input is fuzzed for a while on each run.
bash scripts/fuzz.sh 30
