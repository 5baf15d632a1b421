#!/usr/bin/env bash
# lorevane-web under slow clients: 256 connections trickling header bytes and
# 64 open event streams leave a signed-in call answered within a second and
# the memory within 100 MB of the idle figure (web_load.py does the clients).
set -euo pipefail
BIN="$LOREVANE_BIN_DIR/lorevane-web"
tmp=$(mktemp -d)
pid=""
cleanup() { [ -n "$pid" ] && kill "$pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$tmp"; }
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

HOME="$tmp" LOREVANE_WEB_TOKEN=load-token "$BIN" --port 0 >"$tmp/out" 2>"$tmp/err" &
pid=$!
for _ in $(seq 50); do grep -q 'http://' "$tmp/out" && break; sleep 0.1; done
url=$(grep -o 'http://[^ ]*' "$tmp/out") || fail "no start address: $(cat "$tmp/out" "$tmp/err")"
port=${url#http://127.0.0.1:}
port=${port%%/*}

python3 "$(dirname "$0")/web_load.py" "$port" load-token "$pid"
kill -0 "$pid" || fail "the server ended under load"
