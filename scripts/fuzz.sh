#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer) and
# runs each for the given seconds (default 30), starting from its seed corpus in fuzz/corpus.
# A crash, a hang, a sanitizer report or a failed check stops the run with the input saved in
# build-fuzz/artifacts/<target>/; copy it to fuzz/regressions/<target>/ once the fault is fixed.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"
bash scripts/setup.sh

launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORNET_WERROR=ON \
      -DCMAKE_CXX_COMPILER=clang++-14 -DMORNET_FUZZ=ON \
      -DMORNET_BUILD_TESTS=OFF -DMORNET_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
targets=()
for src in fuzz/fuzz_*.cpp; do
    targets+=("$(basename "$src" .cpp)")
done
cmake --build build-fuzz -j "$(nproc)" --target "${targets[@]}"

# The value after "name:" in libFuzzer's last line holding it, or "?" when there is none.
last_value() {
    local value
    value=$(grep -oE "\\b$1:? +[0-9]+" "$2" | tail -1 | grep -oE "[0-9]+$" || true)
    echo "${value:-?}"
}

status=0
summary=()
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
    summary+=("$(printf '%-24s %8s exec/s   cov %6s   ft %6s   runs %10s' "$t" \
        "$(last_value stat::average_exec_per_sec "$log")" "$(last_value cov "$log")" \
        "$(last_value ft "$log")" "$(last_value stat::number_of_executed_units "$log")")")
done
# One line per target, so that a log shows the speed and coverage of every run at a glance.
echo "== fuzzing summary ($seconds s each)"
printf '%s\n' "${summary[@]}"
exit "$status"
