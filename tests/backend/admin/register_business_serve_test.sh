#!/usr/bin/env bash
# From outside the program: "registerBusiness" sent with curl to "parvelo-admin serve".
# Requests that the back end must refuse (a district of another state, a category outside the
# nine, a degree of 121 characters, a blocked account) each get their code and leave the
# store without a single new write; a good registration answers the confirmed reply, and
# sending it again answers that the business was registered before.
# Usage: register_business_serve_test.sh <path to parvelo-admin>
set -euo pipefail

admin="$1"
source "$(dirname "$0")/serve_helpers.sh"

cloud="$data/cloud"
store="$cloud/store/documents.sqlite"
password="owner pass 1"

create_owner() { # email, phone: the uid of an account with a verified mobile
    printf '%s\n' "$password" |
        "$admin" create-account --data "$cloud" --email "$1" --phone "$2" ||
        fail "create-account $1 failed"
}

owner_uid="$(create_owner owner@example.in +919812345601)"
blocked_uid="$(create_owner blocked@example.in +919812345602)"

start_server "$cloud"

owner_token="$(sign_in owner@example.in "$password")"
blocked_token="$(sign_in blocked@example.in "$password")"
[[ -n "$owner_token" && -n "$blocked_token" ]] || fail "sign-in gave no ID token"

action() { # token, JSON body: the reply, then the HTTP status on a line of its own
    post /securityApi "$2" -H "Authorization: Bearer $1" -w '\n%{http_code}'
}

for token in "$owner_token" "$blocked_token"; do
    reply="$(action "$token" '{"action":"bootstrapProfile","customerLogin":false}')"
    [[ "$(head -n1 <<<"$reply")" == '{"data":{"role":"owner","status":"pending_registration"}}' ]] ||
        fail "bootstrapProfile replied: $reply"
done
"$admin" block --data "$cloud" --email blocked@example.in || fail "block failed"

query() { # SQL read from the store while the server keeps it open
    sqlite3 -readonly -cmd '.timeout 5000' "$store" "$1"
}
# Every document write of the store leaves a row in its change log.
last_write() { query 'SELECT coalesce(max(seq), 0) FROM changes'; }
public_records() { query "SELECT count(*) FROM documents WHERE parent = 'pharmacy_businesses'"; }

registration() { # category, district, degree
    printf '{"action":"registerBusiness","name":"Dr. Asha Verma","businessName":"Sehat Clinic",'
    printf '"category":"%s","state":"राजस्थान (Rajasthan)","district":"%s",' "$1" "$2"
    printf '"tehsil":"किशनगढ़ (Kishangarh)","address":"Station Road","doctorDegree":"%s"}' "$3"
}
district="अजमेर (Ajmer)"
degree="MBBS, MD"
long_degree="$(printf 'M%.0s' $(seq 1 121))"

refused() { # case name, token, body, expected code
    local before after reply body status
    before="$(last_write)"
    reply="$(action "$2" "$3")"
    body="$(head -n1 <<<"$reply")"
    status="$(tail -n1 <<<"$reply")"
    [[ "$(field "$body" code)" == "$4" ]] || fail "$1: expected $4, got $status $body"
    [[ "$status" =~ ^4[0-9][0-9]$ ]] || fail "$1: HTTP status $status"
    after="$(last_write)"
    [[ "$after" == "$before" ]] || fail "$1: the store was written (change $before -> $after)"
}

refused "district of another state" "$owner_token" \
    "$(registration Clinic "दक्षिण अंडमान (South Andaman)" "$degree")" invalid-argument
refused "category outside the nine" "$owner_token" \
    "$(registration Dental "$district" "$degree")" invalid-argument
refused "degree of 121 characters" "$owner_token" \
    "$(registration Clinic "$district" "$long_degree")" invalid-argument
refused "blocked account" "$blocked_token" \
    "$(registration Clinic "$district" "$degree")" permission-denied
[[ "$(public_records)" == "0" ]] || fail "a refused registration left a public record"

good="$(registration Clinic "$district" "$degree")"
for newly in true false; do
    reply="$(action "$owner_token" "$good")"
    expected="{\"data\":{\"role\":\"owner\",\"status\":\"active\",\"registered\":true,\"newlyRegistered\":$newly}}"
    [[ "$(head -n1 <<<"$reply")" == "$expected" && "$(tail -n1 <<<"$reply")" == "200" ]] ||
        fail "registration with newlyRegistered $newly expected, got: $reply"
done
[[ "$(query "SELECT id FROM documents WHERE parent = 'pharmacy_businesses'")" == "$owner_uid" ]] ||
    fail "the clinic's public record is missing"
[[ "$(query "SELECT count(*) FROM documents WHERE parent = 'users' AND id = '$blocked_uid'")" == 1 ]] ||
    fail "the blocked account's profile is missing"

echo "PASS"
