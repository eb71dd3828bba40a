#!/usr/bin/env bash
# Builds with AddressSanitizer + UndefinedBehaviorSanitizer and runs every test.
# Starts what the tests need and stops it again, whatever happens.
#
# usage: test.sh [configure] [build] [run]   (all three when none is named)
# JOBS=2 taskset -c 0,1 make test runs as a two-core machine would.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${JOBS:-$(nproc)}
phases=("$@")
[[ ${#phases[@]} -gt 0 ]] || phases=(configure build run)

configure() {
    cmake --preset asan
}

build() {
    cmake --build --preset asan -j "$jobs"
}

run() {
    local runtime status=0
    runtime=$(mktemp -d "${TMPDIR:-/tmp}/parvelo-test-XXXXXX")
    chmod 700 "$runtime"
    # shellcheck disable=SC2064 # the folder is known now and must go whatever happens
    trap "rm -rf '$runtime'" EXIT

    export XDG_RUNTIME_DIR="$runtime"
    # Tests never touch the user's own data, configuration or keyring.
    export XDG_DATA_HOME="$runtime/data" XDG_CONFIG_HOME="$runtime/config"
    export XDG_CACHE_HOME="$runtime/cache"
    mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
    export QT_QPA_PLATFORM=offscreen

    # Each suite writes its cases' results here; last run's reports must not count again.
    local results=build/asan/test-results
    rm -rf "$results"

    # The print tests print through a private CUPS daemon and cups-pdf queue started here.
    bash scripts/with_test_services.sh ctest --preset asan -j "$jobs" \
        --output-junit "$PWD/build/asan/ctest-junit.xml" || status=$?
    # ctest counts suites; this names every case that failed or was skipped, and counts them.
    python3 scripts/test_report.py "$results" --ctest-junit build/asan/ctest-junit.xml \
        || status=1
    return "$status"
}

for phase in "${phases[@]}"; do
    case "$phase" in
        configure | build | run) "$phase" ;;
        *) echo "usage: $0 [configure] [build] [run]" >&2; exit 2 ;;
    esac
done
