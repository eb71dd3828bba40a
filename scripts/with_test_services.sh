#!/usr/bin/env bash
# with_test_services.sh CMD [ARG…]
# Starts the outside services that the tests print through, runs CMD, stops them whatever
# happens and exits with CMD's status. Today that is a private CUPS daemon with one cups-pdf
# queue; the machine's own CUPS is never reached, because CUPS_SERVER points at ours.
#
# Exported to CMD:
#   CUPS_SERVER                  the private daemon's socket
#   PARVELO_TEST_PRINTER         the queue's name
#   PARVELO_TEST_PRINTER_OUTPUT  the folder where each job lands as <job name>.pdf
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

stop_services() {
    local status=$?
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

# Not exec: the trap must still stop the daemon when CMD ends.
set +e
"$@"
status=$?
set -e
exit "$status"
