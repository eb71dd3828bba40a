#!/usr/bin/env bash
# with_window_manager.sh CMD [ARG…]
# Runs CMD on a private X display with a window manager, for the tests that minimise and hide
# real windows (Qt's offscreen platform has no window manager to do either): Xvfb on a free
# display and openbox on it. Stops both whatever happens and exits with CMD's status.
# Without Xvfb or openbox it runs CMD as it is, and the desktop tests skip and say why.
#
# Exported to CMD while the display runs:
#   DISPLAY             the private display
#   PARVELO_WM_DISPLAY  the same: a window manager runs on it
#   QT_QPA_PLATFORM     xcb
set -euo pipefail

if [[ $# -eq 0 ]]; then
    echo "usage: $0 COMMAND [ARG...]" >&2
    exit 2
fi

if ! command -v Xvfb >/dev/null || ! command -v openbox >/dev/null; then
    echo "with_window_manager: Xvfb or openbox is missing (scripts/setup.sh installs them);" \
        "the desktop tests skip" >&2
    exec "$@"
fi

run=$(mktemp -d "${TMPDIR:-/tmp}/parvelo-desktop-XXXXXX")
xvfb_pid=
wm_pid=

stop_display() {
    local status=$?
    for pid in $wm_pid $xvfb_pid; do
        kill -TERM "$pid" 2>/dev/null || true
        # A bounded wait: a hung server must not hang the test run.
        for _ in $(seq 50); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$run"
    exit "$status"
}
trap stop_display EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

fail() {
    echo "with_window_manager: $*" >&2
    tail -n 20 "$run"/*.log >&2 2>/dev/null || true
    exit 1
}

# Xvfb takes a free display itself and writes its number once it accepts clients, so runs
# side by side never meet on one display.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$run/display" 2>"$run/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
    [[ $(wc -l <"$run/display") -ge 1 ]] && break
    kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb stopped while starting"
    sleep 0.05
done
number=$(head -n 1 "$run/display")
[[ "$number" =~ ^[0-9]+$ ]] || fail "Xvfb named no display within 5 s"
display=:$number

# openbox runs its start-up command once it manages the screen; its settings and cache stay
# in the run's folder.
mkdir -p "$run/home"
HOME=$run/home XDG_CONFIG_HOME=$run/home XDG_CACHE_HOME=$run/home DISPLAY=$display \
    openbox --sm-disable --startup "touch $run/wm-ready" >"$run/openbox.log" 2>&1 &
wm_pid=$!
for _ in $(seq 100); do
    [[ -e "$run/wm-ready" ]] && break
    kill -0 "$wm_pid" 2>/dev/null || fail "openbox stopped while starting"
    sleep 0.05
done
[[ -e "$run/wm-ready" ]] || fail "openbox did not start within 5 s"

export DISPLAY=$display PARVELO_WM_DISPLAY=$display QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY
# The X11 platform's own libraries bring reports of their own under AddressSanitizer.
if [[ -n "${ASAN_OPTIONS:-}" ]]; then
    export ASAN_OPTIONS="$ASAN_OPTIONS:suppressions=$(cd "$(dirname "$0")" && pwd)/asan_x11.supp"
fi

# Not exec: the trap must still stop the display when CMD ends.
set +e
"$@"
status=$?
set -e
exit "$status"
