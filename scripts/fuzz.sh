#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer + UndefinedBehaviorSanitizer) in
# build/fuzz and runs each for a bounded time, starting from its corpus in tests/fuzz/corpus.
# Not part of `make test`, which only replays the corpus.
#
# usage: fuzz.sh [seconds per target] [target...]   (600 and every target by default)
#   PARALLEL=3   targets fuzzed at once
#   MERGE=1      afterwards, replace the kept corpus by the fewest of its inputs and of those
#                found that reach every edge reached (-set_cover_merge=1 on edges alone; the
#                fuller corpus stays in build/fuzz/found); inputs named crash-* (faults once
#                found) are always kept
# New inputs go to build/fuzz/found/<target>; crashes to build/fuzz/crashes/<target>.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-600}
shift || true
targets=("$@")
[[ ${#targets[@]} -gt 0 ]] || targets=(http_request json_value index_key thermal_text)
parallel=${PARALLEL:-3}

if ! command -v clang++-19 > /dev/null; then
    echo "clang++-19 is missing: apt-get install clang-19 libclang-rt-19-dev" >&2
    exit 2
fi

cmake --preset fuzz > /dev/null
cmake --build --preset fuzz --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"

# Long enough for a request head past the server's 16 KiB limit; the other inputs are short.
max_len() {
    [[ $1 == http_request ]] && echo 20000 || echo 4096
}

fuzz_one() {
    local target=$1 found=build/fuzz/found/$1 crashes=build/fuzz/crashes/$1
    mkdir -p "$found" "$crashes"
    build/fuzz/tests/fuzz_"$target" "$found" tests/fuzz/corpus/"$target" \
        -max_total_time="$seconds" -max_len="$(max_len "$target")" -timeout=10 \
        -rss_limit_mb=2048 \
        -artifact_prefix="$crashes/" -print_final_stats=1 \
        > build/fuzz/"$target".log 2>&1
}

status=0
running=0
for target in "${targets[@]}"; do
    fuzz_one "$target" &
    running=$((running + 1))
    if ((running >= parallel)); then
        wait -n || status=1
        running=$((running - 1))
    fi
done
while ((running > 0)); do
    wait -n || status=1
    running=$((running - 1))
done

for target in "${targets[@]}"; do
    log=build/fuzz/$target.log
    execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo 0)
    rate=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo 0)
    crashes=$(find build/fuzz/crashes/"$target" -type f | wc -l)
    echo "$target: $execs runs, $rate per second, $crashes crashes (log: $log)"
    if [[ ${MERGE:-0} == 1 ]]; then
        kept=tests/fuzz/corpus/$target merged=build/fuzz/merged/$target
        rm -rf "$merged"
        mkdir -p "$merged"
        build/fuzz/tests/fuzz_"$target" -set_cover_merge=1 -use_counters=0 \
            -max_len="$(max_len "$target")" "$merged" "$kept" build/fuzz/found/"$target" \
            > build/fuzz/"$target".merge.log 2>&1
        find "$kept" -maxdepth 1 -type f ! -name 'crash-*' -delete
        cp "$merged"/* "$kept"/
        echo "  kept corpus: $(find "$kept" -type f | wc -l) inputs," \
            "$(du -cb "$kept"/* | tail -1 | cut -f1) bytes"
    fi
done
exit "$status"
