#!/usr/bin/env bash
# The message commands from the outside: a compacted session read across its
# two files, and session paths from the page checked before any read.
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
BIN="$LOREVANE_BIN_DIR/lorevane-invoke"

export HOME="$tmp/home"
unset QUOREL_CONFIG_DIR
proj="$HOME/.quorel/projects/-w-app"
mkdir -p "$proj"
line() { printf '{"type":"%s","uuid":"%s","sessionId":"s","timestamp":"2025-01-01T00:00:00.000Z","message":{"role":"user","content":"hi"}%s}\n' "$@"; }
for i in $(seq 1 10); do line user "a$i" ""; done >"$proj/A.jsonl"
{
  line system b0 ',"subtype":"compact_boundary","logicalParentUuid":"a10"'
  for i in 1 2 3 4; do line user "b$i" ""; done
} >"$proj/B.jsonl"

out=$("$BIN" load_session_messages_paginated "{\"sessionPath\":\"$proj/B.jsonl\",\"offset\":3,\"limit\":4}")
ids=$(grep -o '"uuid":"[^"]*"' <<<"$out" | cut -d'"' -f4 | paste -sd,)
[ "$ids" = "a9,a10,b0,b1" ] || fail "page holds $ids"
[[ "$out" == *'"total_count":15,"has_more":true,"next_offset":7}' ]] || fail "page tail: ${out: -80}"

[ "$("$BIN" get_session_message_count "{\"sessionPath\":\"$proj/B.jsonl\"}")" = 15 ] || fail "count"
n=$("$BIN" load_session_messages "{\"sessionPath\":\"$proj/B.jsonl\"}" | grep -o '"uuid":"' | wc -l)
[ "$n" = 15 ] || fail "whole session gave $n messages"

# QUOREL_CONFIG_DIR adds its own projects folder.
mkdir -p "$tmp/alt/projects/p"
cp "$proj/A.jsonl" "$tmp/alt/projects/p/A.jsonl"
[ "$(QUOREL_CONFIG_DIR="$tmp/alt" "$BIN" get_session_message_count "{\"sessionPath\":\"$tmp/alt/projects/p/A.jsonl\"}")" = 10 ] \
  || fail "configured folder refused"

# So does an extra data folder of the user data.
mkdir -p "$tmp/extra/projects/q" "$HOME/.lorevane"
cp "$proj/A.jsonl" "$tmp/extra/projects/q/A.jsonl"
"$BIN" get_session_message_count "{\"sessionPath\":\"$tmp/extra/projects/q/A.jsonl\"}" 2>/dev/null && fail "extra folder allowed before it was added"
printf '{"version":1,"sessions":{},"projects":{},"settings":{"customQuorelPaths":[{"path":"%s"}]}}' "$tmp/extra" \
  >"$HOME/.lorevane/user-data.json"
[ "$("$BIN" get_session_message_count "{\"sessionPath\":\"$tmp/extra/projects/q/A.jsonl\"}")" = 10 ] \
  || fail "extra folder refused"

expect_error() {
  local args=$1 want=$2 rc=0
  "$BIN" get_session_message_count "$args" >"$tmp/out" 2>"$tmp/err" || rc=$?
  [ "$rc" = 1 ] || fail "$args: exit $rc"
  [ "$(cat "$tmp/err")" = "$want" ] || fail "$args: $(cat "$tmp/err")"
}
ln -s "$proj/A.jsonl" "$proj/L.jsonl"
expect_error "{\"sessionPath\":\"$tmp/alt/projects/p/A.jsonl\"}" "session_path is outside the allowed folders"
expect_error "{\"sessionPath\":\"$proj/../-w-app/A.jsonl\"}" "session_path must not contain '..'"
expect_error '{"sessionPath":"A.jsonl"}' "session_path must be an absolute .jsonl path"
expect_error "{\"sessionPath\":\"$proj/L.jsonl\"}" "Session file cannot be a symlink"
expect_error "{\"sessionPath\":\"$proj/none.jsonl\"}" "Failed to open session file: No such file or directory (os error 2)"
rc=0; "$BIN" load_session_messages_paginated "{\"sessionPath\":\"$proj/B.jsonl\",\"offset\":0}" 2>"$tmp/err" || rc=$?
[ "$rc" = 1 ] && grep -q 'limit' "$tmp/err" || fail "missing limit: $rc $(cat "$tmp/err")"
echo "session_load: ok"
