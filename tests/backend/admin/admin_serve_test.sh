#!/usr/bin/env bash
# From outside the program: "parvelo-admin serve" on a free port, sign-up and sign-in over
# HTTP, then the secure action "bootstrapProfile" with the ID token, all with curl; then a
# password reset mail asked for over HTTP and opened with the admin command while it serves.
# First, without --data, the command works in the program's own data folder.
# Usage: admin_serve_test.sh <path to parvelo-admin>
set -euo pipefail

admin="$1"
source "$(dirname "$0")/serve_helpers.sh"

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

start_server "$data/cloud"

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
