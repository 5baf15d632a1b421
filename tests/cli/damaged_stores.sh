#!/usr/bin/env bash
# One damaged record costs only itself, from the outside: a Gemini chat
# nested a hundred thousand arrays deep (with and without an error after
# it) or holding 1e400 beside a good chat; an OpenCode session file with a
# member beyond 64 bits; an empty Open Interpreter rollout beside a good
# one; a FIFO as the Kiro database; a WAL-mode llm store left byte for byte
# as it was; and a signed-in nested request body to the server.
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
BIN="$LOREVANE_BIN_DIR/lorevane-invoke"
WEB="$LOREVANE_BIN_DIR/lorevane-web"
pid=""
cleanup() { [ -n "$pid" ] && kill "$pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$tmp"; }
trap cleanup EXIT

export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home/.config" XDG_DATA_HOME="$tmp/home/.local/share"
unset GEMINI_HOME LLM_USER_PATH
mkdir -p "$HOME"
fixtures="$LOREVANE_SOURCE_DIR/tests/fixtures"
for id in gemini opencode openinterpreter kiro llm; do cp -a "$fixtures/$id/home/." "$HOME/"; done

# Runs a command with a time bound; its answer is in $tmp/out.
run() { # seconds command args
  local rc=0
  timeout "$1" "$BIN" "$2" "$3" >"$tmp/out" 2>"$tmp/err" || rc=$?
  [ "$rc" != 124 ] || fail "$2 gave no answer within $1 s"
  [ "$rc" = 0 ] || fail "$2 $3: exit $rc: $(head -c 300 "$tmp/err")"
}

# Gemini: the damaged chats are skipped, the good one is read.
chats="$HOME/.gemini/tmp/5d41402abc4b2a76/chats"
python3 - "$chats" <<'PY'
import sys
d = sys.argv[1]
n = 100000
open(d + "/session-2025-03-03T00-00-deep.json", "w").write("[" * n + "]" * n + "x")
open(d + "/session-2025-03-03T00-01-deeper.json", "w").write('{"messages":[' + "[" * n + "]" * n + "]}")
open(d + "/session-2025-03-03T00-02-huge.json", "w").write(
    '{"sessionId":"huge","lastUpdated":"2025-03-03T00:02:00Z","messages":[{"id":"h1","type":"user",'
    '"timestamp":"2025-03-03T00:02:00Z","content":"the zebu grazes","extra":1e400,'
    '"tokens":{"input":18446744073709551616}}]}')
PY
good="$chats/session-2025-03-01T09-00-a1.json"
run 20 scan_all_projects '{"activeProviders":["gemini"]}'
[ "$(jq '[.[] | select(.name == "5d41402abc4b2a76")] | length' "$tmp/out")" = 1 ] || fail "gemini scan: $(cat "$tmp/out")"
run 20 search_all_providers '{"query":"SHELL","activeProviders":["gemini"]}'
jq -e 'length > 0' "$tmp/out" >/dev/null || fail "the good chat was not searched: $(cat "$tmp/out")"
# The chat with a number no double holds is read all the same: its text is found.
run 20 search_all_providers '{"query":"zebu","activeProviders":["gemini"]}'
[ "$(jq -c '[.[].uuid]' "$tmp/out")" = '["h1"]' ] || fail "1e400 chat: $(cat "$tmp/out")"
run 20 load_provider_messages "{\"provider\":\"gemini\",\"sessionPath\":\"$good\"}"
jq -e 'length > 0' "$tmp/out" >/dev/null || fail "good chat: $(cat "$tmp/out")"

# OpenCode: a session file with an unrelated member beyond 64 bits is listed.
session="$HOME/.local/share/opencode/storage/session/proj_1/ses_notime.json"
python3 - "$session" <<'PY'
import sys
p = sys.argv[1]
s = open(p).read().rstrip()
open(p, "w").write(s[:-1] + ',"extra":18446744073709551617}')
PY
run 20 load_provider_sessions '{"provider":"opencode","projectPath":"opencode://proj_1"}'
jq -e 'any(.[]; .session_id == "opencode://ses_notime")' "$tmp/out" >/dev/null ||
  fail "opencode session lost: $(jq -c '[.[].session_id]' "$tmp/out")"

# Open Interpreter: an empty rollout (a session just begun) beside a good one.
: >"$HOME/.openinterpreter/sessions/2025/03/02/rollout-2025-03-02T11-00-00-0195b1c2-d3e4-7f5a-8b9c-0d1e2f3a4b59.jsonl"
run 20 search_all_providers '{"query":"a","activeProviders":["openinterpreter","quorel"]}'
jq -e 'any(.[]; .provider == "openinterpreter")' "$tmp/out" >/dev/null || fail "empty rollout: $(cat "$tmp/out")"

# Kiro: a FIFO in place of its database is passed over, quickly.
kiro="$HOME/.local/share/kiro-cli/data.sqlite3"
rm "$kiro"
mkfifo "$kiro"
start=$SECONDS
run 2 scan_all_projects '{"activeProviders":["kiro","gemini"]}'
jq -e 'any(.[]; .provider == "gemini")' "$tmp/out" >/dev/null || fail "the scan lost gemini: $(cat "$tmp/out")"
run 2 search_all_providers '{"query":"a","activeProviders":["kiro"]}'

# llm: a WAL-mode store read by a scan keeps its bytes and times, and no
# file is made beside it.
store="$HOME/.config/io.datasette.llm"
python3 - "$store/logs.db" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.execute("PRAGMA journal_mode=WAL")
db.close()
PY
[ ! -e "$store/logs.db-wal" ] || fail "the store was not closed cleanly"
state() { (cd "$store" && find . -printf '%p %s %T@\n' | LC_ALL=C sort && sha256sum logs.db); }
before=$(state)
run 20 scan_all_projects '{"activeProviders":["llm"]}'
jq -e 'any(.[]; .provider == "llm")' "$tmp/out" >/dev/null || fail "llm not scanned: $(cat "$tmp/out")"
run 20 search_all_providers '{"query":"a","activeProviders":["llm"]}'
[ "$(state)" = "$before" ] || fail "the llm store changed: $(diff <(echo "$before") <(state))"

# The server: a signed-in body nested too deep gets a 400, and it goes on.
LOREVANE_WEB_TOKEN=t0ken "$WEB" --port 0 >"$tmp/web.out" 2>"$tmp/web.err" &
pid=$!
for _ in $(seq 50); do grep -q 'http://' "$tmp/web.out" && break; sleep 0.1; done
url=$(grep -o 'http://[^ ]*' "$tmp/web.out") || fail "no start address: $(cat "$tmp/web.err")"
base=${url%/\?token=*}
curl -s -c "$tmp/jar" -o /dev/null "$base/"
csrf=$(awk '$6 == "lrvn_csrf" {print $7}' "$tmp/jar")
post() { # command body-file: prints the status
  curl -s -m 5 -o "$tmp/answer" -w '%{http_code}' -X POST -b "$tmp/jar" -H "Authorization: Bearer t0ken" \
    -H "X-CSRF-Token: $csrf" --data-binary @"$2" "$base/api/$1"
}
python3 -c 'print("[" * 100000 + "]" * 100000, end="")' >"$tmp/deep"
python3 -c 'print("[" * 100000 + "]" * 100000 + "x", end="")' >"$tmp/deep-error"
for body in deep deep-error; do
  [ "$(post scan_all_projects "$tmp/$body")" = 400 ] || fail "$body body: $(head -c 200 "$tmp/answer")"
  kill -0 "$pid" || fail "the server ended on the $body body"
done
echo '{"activeProviders":["gemini"]}' >"$tmp/args"
[ "$(post scan_all_projects "$tmp/args")" = 200 ] || fail "the server stopped answering: $(cat "$tmp/answer")"
echo "damaged stores: ok"
