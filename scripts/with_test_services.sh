#!/usr/bin/env bash
# with_test_services.sh CMD [ARG…]
# Starts the outside services that the tests print and play sound through, runs CMD, stops
# them whatever happens and exits with CMD's status: a private CUPS daemon with one cups-pdf
# queue (the machine's own CUPS is never reached, because CUPS_SERVER points at ours) and a
# private PulseAudio daemon whose only sink is a null sink (nothing reaches a loudspeaker).
#
# Exported to CMD:
#   CUPS_SERVER                  the private daemon's socket
#   PARVELO_TEST_PRINTER         the queue's name
#   PARVELO_TEST_PRINTER_OUTPUT  the folder where each job lands as <job name>.pdf
#   XDG_RUNTIME_DIR              the run's private folder (made here when none is set)
#   PULSE_SERVER                 the sound daemon's socket
#   PARVELO_TEST_SOUND_SOURCE    the source that hears the null sink ("null.monitor"), also
#                                the default input, so that dictation hears what is played
set -euo pipefail

if [[ $# -eq 0 ]]; then
    echo "usage: $0 COMMAND [ARG...]" >&2
    exit 2
fi

queue=ParveloTest
ppd=/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd
# cups-pdf reads its settings only from the system's CUPS folder: one file per run there.
cups_pdf_conf_dir=/etc/cups

run=$(mktemp -d "${TMPDIR:-/tmp}/parvelo-services-XXXXXX")
run_id=${run##*-}
cups_pdf_conf="$cups_pdf_conf_dir/cups-pdf-parvelo-$run_id.conf"
cupsd_pid=
pulse_started=
pulse_runtime=
pulse_home=$run/pulse-home

stop_services() {
    local status=$?
    if [[ -n "$pulse_started" ]]; then
        # --kill finds the daemon through XDG_RUNTIME_DIR: ours, never the user's.
        XDG_RUNTIME_DIR=$pulse_runtime HOME=$pulse_home timeout 10 pulseaudio --kill \
            2>/dev/null || true
    fi
    if [[ -n "$cupsd_pid" ]] && kill -0 "$cupsd_pid" 2>/dev/null; then
        kill -TERM "$cupsd_pid" 2>/dev/null || true
        # A bounded wait, then the hard way: a hung daemon must not hang the test run.
        for _ in $(seq 50); do
            kill -0 "$cupsd_pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL "$cupsd_pid" 2>/dev/null || true
        wait "$cupsd_pid" 2>/dev/null || true
    fi
    rm -f "$cups_pdf_conf"
    rm -rf "$run"
    exit "$status"
}
trap stop_services EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

fail() {
    echo "with_test_services: $*" >&2
    [[ -f "$run/cups/log/error_log" ]] && tail -n 30 "$run/cups/log/error_log" >&2
    exit 1
}

command -v cupsd >/dev/null || fail "cupsd is missing (scripts/setup.sh installs it)"
[[ -f "$ppd" ]] || fail "$ppd is missing (printer-driver-cups-pdf)"
[[ $(id -u) -eq 0 ]] || fail "the test printer needs root: cupsd runs the cups-pdf backend as root"

# Filters run as lp: they must be able to traverse the run folder, nothing more.
cups=$run/cups
out=$run/printed
mkdir -p "$cups"/{cache,state,spool,tmp,log,ppd} "$run/cups-pdf-spool" "$out"
chgrp lp "$run" "$cups" && chmod 0710 "$run" "$cups"
chgrp -R lp "$cups"/{cache,state,spool,tmp,log,ppd}
chmod 0770 "$cups"/{cache,state,spool,tmp,log,ppd}

cat >"$cups/cups-files.conf" <<EOF
ServerRoot $cups
RequestRoot $cups/spool
CacheDir $cups/cache
StateDir $cups/state
TempDir $cups/tmp
ErrorLog $cups/log/error_log
AccessLog $cups/log/access_log
PageLog $cups/log/page_log
ServerBin /usr/lib/cups
DataDir /usr/share/cups
User lp
Group lp
SystemGroup root
Sandboxing Relaxed
EOF

cat >"$cups/cupsd.conf" <<EOF
Listen $cups/cups.sock
LogLevel info
Browsing Off
DefaultAuthType None
WebInterface No
MaxJobs 0
PreserveJobHistory Yes
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
EOF
chmod 0640 "$cups"/*.conf
chgrp lp "$cups"/*.conf

cat >"$cups_pdf_conf" <<EOF
Out $out
AnonDirName $out
Spool $run/cups-pdf-spool
Log $cups/log
Cut -1
Grp lp
EOF
chmod 0644 "$cups_pdf_conf"

export CUPS_SERVER=$cups/cups.sock
cupsd -f -c "$cups/cupsd.conf" -s "$cups/cups-files.conf" &
cupsd_pid=$!

ready=
for _ in $(seq 100); do
    kill -0 "$cupsd_pid" 2>/dev/null || fail "cupsd stopped while starting"
    if lpstat -r 2>/dev/null | grep -q "is running"; then
        ready=1
        break
    fi
    sleep 0.1
done
[[ -n "$ready" ]] || fail "cupsd did not answer within 10 s"

# Output named after the job name alone (the driver's defaults read a title from the
# PostScript and add the job id), so a test finds its job by the name it gave it.
timeout 20 lpadmin -p "$queue" -v "cups-pdf:/parvelo-$run_id" -E -P "$ppd" \
    -o TitlePref=1 -o Label=0 2>&1 | grep -v "drivers are deprecated" >&2 || true
timeout 10 lpstat -p "$queue" >/dev/null 2>&1 || fail "lpadmin could not add the test queue"
timeout 10 lpadmin -d "$queue" || fail "lpadmin could not make the test queue the default"

export PARVELO_TEST_PRINTER=$queue
export PARVELO_TEST_PRINTER_OUTPUT=$out

# Sound: a PulseAudio daemon in the run's private runtime folder with one null sink. No
# cookie: its socket sits in a folder that only we can enter.
command -v pulseaudio >/dev/null || fail "pulseaudio is missing (scripts/setup.sh installs it)"
command -v pactl >/dev/null || fail "pactl is missing (pulseaudio-utils)"
if [[ -z "${XDG_RUNTIME_DIR:-}" ]]; then
    export XDG_RUNTIME_DIR=$run/runtime
    mkdir -p "$XDG_RUNTIME_DIR"
    chmod 0700 "$XDG_RUNTIME_DIR"
fi
pulse_runtime=$XDG_RUNTIME_DIR
mkdir -p "$pulse_home"
cat >"$run/pulse.pa" <<EOF
load-module module-native-protocol-unix auth-anonymous=1
load-module module-null-sink sink_name=null
load-module module-always-sink
set-default-sink null
set-default-source null.monitor
EOF
pulse_started=1
HOME=$pulse_home timeout 20 pulseaudio --daemonize=yes --exit-idle-time=-1 -n \
    --log-target=file:"$run/pulse.log" -F "$run/pulse.pa" \
    || fail "pulseaudio did not start: $(tail -n 5 "$run/pulse.log" 2>/dev/null)"
export PULSE_SERVER=unix:$pulse_runtime/pulse/native
ready=
for _ in $(seq 100); do
    if HOME=$pulse_home timeout 2 pactl info >/dev/null 2>&1; then
        ready=1
        break
    fi
    sleep 0.1
done
[[ -n "$ready" ]] || fail "pulseaudio did not answer within 10 s: $(tail -n 5 "$run/pulse.log")"
export PARVELO_TEST_SOUND_SOURCE=null.monitor

# Not exec: the trap must still stop the daemon when CMD ends.
set +e
"$@"
status=$?
set -e
exit "$status"
