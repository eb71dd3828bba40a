#!/usr/bin/env bash
# What one clean `make test` costs, phase by phase, on a fresh clone as CI makes it.
#
# usage: ci_timing.sh [--warm] [REV]
#   REV     the commit to clone (HEAD when not named)
#   --warm  keep ccache on, as CI has it after a developer's own `make test` on the same
#           machine; without it the compiler cache is off and every unit compiles
# JOBS=2 taskset -c 0,1 scripts/ci_timing.sh measures a two-core machine. A measure, not a
# gate: nothing here fails on a figure.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

warm=
rev=HEAD
for arg in "$@"; do
    case "$arg" in
        --warm) warm=1 ;;
        -*) echo "usage: $0 [--warm] [REV]" >&2; exit 2 ;;
        *) rev=$arg ;;
    esac
done

clone=$(mktemp -d "${TMPDIR:-/tmp}/parvelo-timing-XXXXXX")
# A failed run keeps its clone, build and logs for a look.
trap '[[ $? -eq 0 ]] && rm -rf "$clone"' EXIT
git clone -q "$here" "$clone/src"
git -C "$clone/src" checkout -q "$(git -C "$here" rev-parse "$rev")"
cd "$clone/src"
[[ -n "$warm" ]] || export CCACHE_DISABLE=1

export JOBS=${JOBS:-$(nproc)}
echo "ci_timing: $(git rev-parse --short HEAD), JOBS=$JOBS on $(nproc) cores," \
    "ccache $([[ -n "$warm" ]] && echo on || echo off)"

TIMEFORMAT='%R %U %S'
phase() {
    local name=$1 log="$clone/$1.log" times status=0
    shift
    # bash's `time` counts the CPU time of every child the phase waited for.
    times=$( { time "$@" >"$log" 2>&1; } 2>&1 ) || status=$?
    read -r wall user sys <<<"$times"
    awk -v n="$name" -v w="$wall" -v u="$user" -v s="$sys" 'BEGIN {
        printf "%-10s wall %8.1f s   cpu %8.1f s (user %8.1f, sys %7.1f)\n", n, w, u + s, u, s }'
    if [[ $status -ne 0 ]]; then
        echo "ci_timing: $name failed ($status); its log is $log, the end of it:" >&2
        grep -E "(Failed|Timeout|\*\*\*Exception|failed:|skipped:)" "$log" | tail -n 20 >&2 || true
        tail -n 15 "$log" >&2
        exit "$status"
    fi
}

start=$(date +%s.%N)
phase setup bash scripts/setup.sh
phase configure bash scripts/test.sh configure
phase build bash scripts/test.sh build
phase tests bash scripts/test.sh run
awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%-10s wall %8.1f s\n", "total", b - a }'
tail -n 1 "$clone/tests.log"

echo "The 20 slowest suites (s, each run in one process):"
sort -k3 -g -r build/asan/Testing/Temporary/CTestCostData.txt 2>/dev/null \
    | awk 'NF == 3 && n++ < 20 { printf "  %7.1f  %s\n", $3, $1 }'
echo "The 20 slowest test cases (s):"
python3 - build/asan/test-results <<'PY'
import glob, os, sys, xml.etree.ElementTree as ET
times = []
for path in glob.glob(os.path.join(sys.argv[1], "*.xml")):
    for case in ET.parse(path).getroot().iter("testcase"):
        times.append((float(case.get("time", 0)), case.get("classname") + "." + case.get("name")))
for seconds, name in sorted(times, reverse=True)[:20]:
    print("  %7.1f  %s" % (seconds, name))
PY
