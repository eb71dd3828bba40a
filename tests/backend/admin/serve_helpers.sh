# Shared by the scripts that test "parvelo-admin serve" from outside with curl: a temporary
# data folder, the server started on a free port, and small JSON helpers.
# The sourcing script sets "admin" to the path of parvelo-admin before it sources this file.

data="$(mktemp -d)"
server_pid=""
url=""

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

start_server() { # data folder of the back end; sets url
    "$admin" serve --data "$1" --port 0 >"$data/serve.out" 2>"$data/serve.err" &
    server_pid=$!
    # Port 0 lets the system pick a free port; the server names its address once it listens.
    for _ in $(seq 1 300); do
        url="$(sed -n 's/^Serving on \(http:\/\/127\.0\.0\.1:[0-9]*\).*/\1/p' "$data/serve.out")"
        [[ -n "$url" ]] && return 0
        kill -0 "$server_pid" 2>/dev/null || fail "the server stopped"
        sleep 0.1
    done
    fail "the server did not start within 30 s"
}

post() { # path, body, extra curl arguments
    local path="$1" body="$2"
    shift 2
    curl --silent --show-error --max-time 20 -X POST "$url$path" \
        -H 'Content-Type: application/json; charset=utf-8' --data "$body" "$@"
}

field() { # JSON text, key: a string value of the key
    sed -n "s/.*\"$2\" *: *\"\([^\"]*\)\".*/\1/p" <<<"$1"
}

sign_in() { # email, password: an ID token
    local reply
    reply="$(post /identitytoolkit/v1/accounts:signInWithPassword \
        "{\"email\":\"$1\",\"password\":\"$2\",\"returnSecureToken\":true}")"
    field "$reply" idToken
}
