#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer) and
# runs each for the given seconds (default 30), starting from its seed corpus in fuzz/corpus.
# A crash, a hang, a sanitizer report or a failed check stops the run with the input saved in
# build-fuzz/artifacts/<target>/; copy it to fuzz/regressions/<target>/ once the fault is fixed.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"
bash scripts/setup.sh

cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORNET_WERROR=ON \
      -DCMAKE_CXX_COMPILER=clang++-14 -DMORNET_FUZZ=ON \
      -DMORNET_BUILD_TESTS=OFF -DMORNET_BUILD_BENCH=OFF >/dev/null
targets=()
for src in fuzz/fuzz_*.cpp; do
    targets+=("$(basename "$src" .cpp)")
done
cmake --build build-fuzz -j "$(nproc)" --target "${targets[@]}"

status=0
for t in "${targets[@]}"; do
    work="build-fuzz/corpus/$t"
    artifacts="build-fuzz/artifacts/$t/"
    mkdir -p "$work" "$artifacts"
    log="build-fuzz/$t.log"
    echo "== $t: $seconds s"
    if ! "build-fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
            -dict=fuzz/mornet.dict -print_final_stats=1 -artifact_prefix="$artifacts" \
            "$work" "fuzz/corpus/$t" >"$log" 2>&1; then
        status=1
        echo "!! $t failed; the input is in $artifacts"
        grep -E "ERROR|fuzz check failed|SUMMARY|Test unit written" "$log" | head -20 || true
    fi
    # The last status line holds the coverage; the final stats give executions per second.
    grep -E "^#[0-9]+[[:space:]]+(DONE|pulse)" "$log" | tail -1 || true
    grep -E "stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)" "$log" || true
done
exit "$status"
