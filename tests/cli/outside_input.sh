#!/usr/bin/env bash
# Input an attacker or an unlucky page sends, from the outside: a path with
# a NUL byte (the system reads it only up to the NUL, so a walk that kept
# the whole text never ended) and a query of 200,000 bytes (whose matcher
# once cost the square of its length). Each is answered at once; the bound
# of the headless program only keeps a hang from stalling the suite (its
# start alone takes a moment); the server answers a NUL path within 1 s and
# the long query within 2 s on the primary fixture's home.
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
INVOKE="$LOREVANE_BIN_DIR/lorevane-invoke"
WEB="$LOREVANE_BIN_DIR/lorevane-web"
pid=""
cleanup() { [ -n "$pid" ] && kill "$pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$tmp"; }
trap cleanup EXIT

export HOME="$tmp/home"
unset QUOREL_CONFIG_DIR
cp -r "$LOREVANE_SOURCE_DIR/tests/fixtures/quorel/home" "$HOME"
id=0f1e2d3c-aaaa-bbbb-cccc-1234567890ab
proj="$HOME/.quorel/projects/-w-app"
mkdir -p "$proj/$id/subagents"
line="{\"type\":\"user\",\"sessionId\":\"$id\",\"uuid\":\"u1\",\"timestamp\":\"2025-01-01T00:00:00Z\",\"message\":{\"role\":\"user\",\"content\":\"find the wombat\"}}"
echo "$line" >"$proj/$id.jsonl"
echo "$line" >"$proj/$id/subagents/agent-1.jsonl"

bounded() { # seconds command args... : the answer on stdout, or fail
  local start=$SECONDS rc=0
  timeout "$1" "${@:2}" >"$tmp/out" 2>"$tmp/err" || rc=$?
  [ "$rc" != 124 ] || fail "$2 $3 gave no answer within $1 s"
  echo "$2 $3: answered in about $((SECONDS - start)) s" >&2
  return "$rc"
}

bounded 10 "$INVOKE" load_project_sessions "{\"projectPath\":\"$proj\\u0000\"}" || fail "exit: $(cat "$tmp/err")"
[ "$(cat "$tmp/out")" = "[]" ] || fail "NUL path listed $(cat "$tmp/out")"
grep -q "project_path cannot contain NUL characters" "$tmp/err" || fail "no reason logged: $(cat "$tmp/err")"

rc=0
bounded 10 "$INVOKE" load_project_sessions_page "{\"projectPath\":\"$proj\\u0000\"}" || rc=$?
[ "$rc" = 1 ] && [ "$(cat "$tmp/err")" = "project_path cannot contain NUL characters" ] ||
  fail "paged list: exit $rc, $(cat "$tmp/err")"

bounded 10 "$INVOKE" scan_projects "{\"quorelPath\":\"$HOME/.quorel\\u0000\"}" || fail "scan: $(cat "$tmp/err")"
[ "$(cat "$tmp/out")" = "[]" ] || fail "NUL folder scanned: $(cat "$tmp/out")"

# Without the NUL the same folder is read.
out=$("$INVOKE" load_project_sessions "{\"projectPath\":\"$proj\"}")
[ "$(jq length <<<"$out")" = 2 ] || fail "listed $out"

# The long query goes through lorevane-web: one argument of the command line
# holds at most 128 KiB.
HOME="$HOME" LOREVANE_WEB_TOKEN=t0ken "$WEB" --port 0 >"$tmp/web.out" 2>"$tmp/web.err" &
pid=$!
for _ in $(seq 50); do grep -q 'http://' "$tmp/web.out" && break; sleep 0.1; done
url=$(grep -o 'http://[^ ]*' "$tmp/web.out") || fail "no start address: $(cat "$tmp/web.err")"
base=${url%/\?token=*}
curl -s -c "$tmp/jar" -o /dev/null "$base/"
csrf=$(awk '$6 == "lrvn_csrf" {print $7}' "$tmp/jar")
call() { # seconds command body-file
  local took
  took=$(curl -s -m "$1" -w '%{time_total}' -o "$tmp/out" -X POST -b "$tmp/jar" -H "Authorization: Bearer t0ken" \
    -H "X-CSRF-Token: $csrf" --data-binary @"$3" "$base/api/$2") || fail "$2 gave no answer within $1 s"
  echo "$2: answered in $took s" >&2
}
# A signed-in request with a NUL path, which once took the server down.
printf '{"projectPath":"%s\\u0000"}' "$proj" >"$tmp/nul"
call 1 load_project_sessions "$tmp/nul"
[ "$(cat "$tmp/out")" = "[]" ] || fail "NUL path listed through the server: $(cat "$tmp/out")"
kill -0 "$pid" || fail "the server ended"
query=$(head -c 200000 /dev/zero | tr '\0' 'w')
printf '{"quorelPath":"","query":"%s","filters":{}}' "$query" >"$tmp/args"
call 2 search_messages "$tmp/args"
[ "$(cat "$tmp/out")" = "[]" ] || fail "long query found $(head -c 200 "$tmp/out")"
printf '{"query":"%s","filters":{}}' "$query" >"$tmp/all"
call 2 search_all_providers "$tmp/all"
[ "$(cat "$tmp/out")" = "[]" ] || fail "long query found $(head -c 200 "$tmp/out")"
# A long query that is there is found.
printf '%s\n' "{\"type\":\"user\",\"sessionId\":\"$id\",\"uuid\":\"u2\",\"timestamp\":\"2025-01-02T00:00:00Z\",\"message\":{\"role\":\"user\",\"content\":\"x${query}x\"}}" >>"$proj/$id.jsonl"
call 2 search_messages "$tmp/args"
[ "$(jq -r '[.[].uuid] | join(",")' <"$tmp/out")" = "u2" ] || fail "long query hits: $(head -c 200 "$tmp/out")"
echo ok
