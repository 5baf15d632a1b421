#!/usr/bin/env bash
# The Antigravity commands from the outside: the state of an empty home,
# the session id check before any read, and a root's summary, whose
# `rootPath` is followed only into the roots the provider reads.
source "$LOREVANE_SOURCE_DIR/tests/cli/lib.sh"
BIN="$LOREVANE_BIN_DIR/lorevane-invoke"

export HOME="$tmp/home"
unset ANTIGRAVITY_USER_DIR XDG_CONFIG_HOME
mkdir -p "$HOME"

[ "$("$BIN" load_antigravity_state)" = '{"sessions":{}}' ] || fail "empty state: $("$BIN" load_antigravity_state)"
for id in '"a.b"' '""' '"é"'; do
  if out=$("$BIN" get_antigravity_session "{\"sessionId\":$id}" 2>&1); then fail "id $id accepted: $out"; fi
  grep -q "Invalid antigravity session_id" <<<"$out" || fail "id $id: $out"
done
if out=$("$BIN" get_antigravity_session '{}' 2>&1); then fail "no id accepted: $out"; fi
grep -q "sessionId" <<<"$out" || fail "no id: $out"

record() {  # id total status snapshots
  local snaps=""
  for ((i = 0; i < $4; i++)); do
    snaps+="${snaps:+,}{\"capturedAt\":$i,\"inputTokens\":0,\"outputTokens\":0,\"cacheReadTokens\":0,\"cacheWriteTokens\":0,\"reasoningTokens\":0,\"totalTokens\":$i,\"mode\":\"reported\"}"
  done
  printf '"%s":{"signature":"%s","latest":{"sessionId":"%s","label":"%s","filePath":"/w","lastModifiedMs":1,"mode":"reported","source":"filesystem","evidenceCount":1,"inputTokens":%s,"outputTokens":0,"cacheReadTokens":0,"cacheWriteTokens":0,"reasoningTokens":0,"totalTokens":%s},"snapshots":[%s],"lifecycle":{"status":"%s","lastSeenAt":1}}' \
    "$1" "$1" "$1" "$1" "$2" "$2" "$snaps" "$3"
}
root="$HOME/.gemini/antigravity"
mkdir -p "$root"
echo "{\"sessions\":{$(record s10 10 active 0),$(record s30a 30 archived 3),$(record s30b 30 active 0)}}" >"$root/monitor-state.json"
other="$HOME/elsewhere"
mkdir -p "$other/.token-monitor/rpc-cache/v1"
echo "{\"sessions\":{$(record x 5 active 0)}}" >"$other/monitor-state.json"

[ "$("$BIN" get_antigravity_session '{"sessionId":"s30a"}' | jq -c '[.latest.totalTokens, (.snapshots | length)]')" = '[30,3]' ] ||
  fail "one session"
[ "$("$BIN" get_antigravity_session '{"sessionId":"S30A"}')" = null ] || fail "letter case found a session"
want='[3,1,3,70,10]'
for args in '{}' '{"rootPath":null}' "{\"rootPath\":\"$other\"}"; do
  got=$("$BIN" get_antigravity_project_summary "$args" |
    jq -c '[.sessionCount, .archivedSessions, .snapshotsCount, .totalTokens, .sessions[-1].totalTokens]')
  [ "$got" = "$want" ] || fail "summary of $args: $got"
done
if out=$("$BIN" get_antigravity_project_summary '{"rootPath":5}' 2>&1); then fail "a number as rootPath: $out"; fi
echo "antigravity commands: ok"
