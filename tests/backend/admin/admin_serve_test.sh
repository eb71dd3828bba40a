#!/usr/bin/env bash
# From outside the program: "parvelo-admin serve" on a free port, sign-up and sign-in over
# HTTP, then the secure action "bootstrapProfile" with the ID token, all with curl; then a
# password reset mail asked for over HTTP and opened with the admin command while it serves.
# First, without --data, the command works in the program's own data folder.
# Usage: admin_serve_test.sh <path to parvelo-admin>
set -euo pipefail

admin="$1"
data="$(mktemp -d)"
server_pid=""

cleanup() {
    if [[ -n "$server_pid" ]] && kill -0 "$server_pid" 2>/dev/null; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    rm -rf "$data"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    [[ -f "$data/serve.err" ]] && cat "$data/serve.err" >&2
    exit 1
}

# A private XDG_DATA_HOME keeps the user's own data folder out of reach.
export XDG_DATA_HOME="$data/home"
program_data="$XDG_DATA_HOME/Parvelo/Parvelo"
help="$("$admin" --help)" || fail "--help failed"
grep -qF "$program_data" <<<"$help" || fail "--help does not name $program_data: $help"
for category in Clinic Hospital Medical Pathology Sonography Politician Office Salon Other; do
    grep -qw "$category" <<<"$help" || fail "--help does not list the category $category"
done
printf 'owner pass 1\n' | "$admin" create-account --email first@example.in >/dev/null ||
    fail "create-account without --data failed"
[[ -f "$program_data/auth/accounts.sqlite" ]] || fail "create-account did not use $program_data"

"$admin" serve --data "$data/cloud" --port 0 >"$data/serve.out" 2>"$data/serve.err" &
server_pid=$!

# Port 0 lets the system pick a free port; the server names its address once it listens.
url=""
for _ in $(seq 1 300); do
    url="$(sed -n 's/^Serving on \(http:\/\/127\.0\.0\.1:[0-9]*\).*/\1/p' "$data/serve.out")"
    [[ -n "$url" ]] && break
    kill -0 "$server_pid" 2>/dev/null || fail "the server stopped"
    sleep 0.1
done
[[ -n "$url" ]] || fail "the server did not start within 30 s"

post() { # path, body, extra curl arguments
    local path="$1" body="$2"
    shift 2
    curl --silent --show-error --max-time 20 -X POST "$url$path" \
        -H 'Content-Type: application/json; charset=utf-8' --data "$body" "$@"
}

field() { # JSON text, key: a string value of the key
    sed -n "s/.*\"$2\" *: *\"\([^\"]*\)\".*/\1/p" <<<"$1"
}

signup="$(post /identitytoolkit/v1/accounts:signUp \
    '{"email":"owner@example.in","password":"owner pass 1","returnSecureToken":true}')"
[[ -n "$(field "$signup" idToken)" ]] || fail "sign-up gave no ID token: $signup"

signin="$(post /identitytoolkit/v1/accounts:signInWithPassword \
    '{"email":"owner@example.in","password":"owner pass 1","returnSecureToken":true}')"
token="$(field "$signin" idToken)"
[[ -n "$token" ]] || fail "sign-in gave no ID token: $signin"

expected='{"data":{"role":"owner","status":"pending_registration"}}'
for attempt in first second; do
    reply="$(post /securityApi '{"action":"bootstrapProfile","customerLogin":false}' \
        -H "Authorization: Bearer $token")"
    [[ "$reply" == "$expected" ]] || fail "$attempt bootstrapProfile replied: $reply"
done

status="$(post /securityApi '{"action":"bootstrapProfile","customerLogin":false}' \
    -H "Authorization: Bearer ${token}x" -o /dev/null -w '%{http_code}')"
[[ "$status" == "401" ]] || fail "a damaged token got status $status"

reset="$(post /identitytoolkit/v1/accounts:sendOobCode \
    '{"requestType":"PASSWORD_RESET","email":"owner@example.in"}')"
[[ "$(field "$reset" email)" == "owner@example.in" ]] || fail "reset mail refused: $reset"
mail_id="$("$admin" mails --data "$data/cloud" | awk -F'\t' '/Reset your password/ {print $1}')"
[[ -n "$mail_id" ]] || fail "no reset mail in the outbox"
# The new password comes on standard input, never on the command line.
opened="$(printf 'brand new 8\n' | "$admin" open --id "$mail_id" --data "$data/cloud")" ||
    fail "open refused the reset link"
[[ "$opened" == "The password for owner@example.in was changed." ]] || fail "open said: $opened"

old="$(post /identitytoolkit/v1/accounts:signInWithPassword \
    '{"email":"owner@example.in","password":"owner pass 1","returnSecureToken":true}')"
[[ -z "$(field "$old" idToken)" ]] || fail "the old password still signs in"
new="$(post /identitytoolkit/v1/accounts:signInWithPassword \
    '{"email":"owner@example.in","password":"brand new 8","returnSecureToken":true}')"
[[ -n "$(field "$new" idToken)" ]] || fail "the new password does not sign in: $new"

echo "PASS"
