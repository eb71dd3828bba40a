#!/usr/bin/env bash
# Builds with AddressSanitizer + UndefinedBehaviorSanitizer and runs every test.
# Starts what the tests need and stops it again, whatever happens.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)

cmake --preset asan
cmake --build --preset asan -j "$jobs"

runtime=$(mktemp -d "${TMPDIR:-/tmp}/parvelo-test-XXXXXX")
chmod 700 "$runtime"
cleanup() {
    rm -rf "$runtime"
}
trap cleanup EXIT

export XDG_RUNTIME_DIR="$runtime"
export HOME_FOR_TESTS="$runtime/home"
mkdir -p "$HOME_FOR_TESTS"
export QT_QPA_PLATFORM=offscreen

ctest --preset asan -j "$jobs"
