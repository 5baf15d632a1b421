#!/usr/bin/env bash
# The Aider reader from the outside, on its fixture home: the scan lists the
# history four folders below code only (not the one five below, nor the
# node_modules copy), a project's runs come newest first, a run's messages
# join tool output lines, and bad session paths are refused.
set -euo pipefail
BIN="$LOREVANE_BIN_DIR/lorevane-invoke"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

export HOME="$tmp/home"
cp -a "$LOREVANE_SOURCE_DIR/tests/fixtures/aider/home" "$HOME"
project="$HOME/code/a/b/c/d"
file="$project/.aider.chat.history.md"

aider() { "$BIN" detect_providers '{}' | jq -c '.[] | select(.id == "aider")'; }
[ "$(aider)" = "{\"id\":\"aider\",\"display_name\":\"Aider\",\"base_path\":\"$HOME/code\",\"is_available\":true}" ] \
  || fail "detect: $(aider)"

scan=$("$BIN" scan_all_projects '{"activeProviders":["aider"]}')
[ "$(jq -c '[.[] | [.path, .name, .session_count, .message_count, .storage_type]]' <<<"$scan")" = \
  "[[\"aider://$project\",\"d\",3,8,\"markdown\"]]" ] || fail "scan: $scan"

sessions=$("$BIN" load_provider_sessions "{\"provider\":\"aider\",\"projectPath\":\"aider://$project\"}")
[ "$(jq -c '[.[] | .actual_session_id]' <<<"$sessions")" = '["session-2","session-1","session-0"]' ] \
  || fail "sessions: $sessions"
[ "$(jq -r '.[1].file_path' <<<"$sessions")" = "aider://$file#1" ] || fail "session path: $sessions"

out=$("$BIN" load_provider_messages "{\"provider\":\"aider\",\"sessionPath\":\"aider://$file#1\"}")
[ "$(jq -c '[.[] | [.type, .subtype]]' <<<"$out")" = \
  '[["user",null],["system","tool_output"],["assistant",null],["user",null],["system","tool_output"],["assistant",null]]' ] \
  || fail "messages: $out"
[ "$(jq -c '.[1].content' <<<"$out")" = '[{"text":"Tokens: 1.2k sent, 85 received.\nApplied edit to lantern.py","type":"text"}]' ] \
  || fail "tool output: $out"

expect_error() {
  local path=$1 want=$2 rc=0
  "$BIN" load_provider_messages "{\"provider\":\"aider\",\"sessionPath\":\"$path\"}" >"$tmp/out" 2>"$tmp/err" || rc=$?
  [ "$rc" = 1 ] || fail "$path: exit $rc"
  [ "$(cat "$tmp/err")" = "$want" ] || fail "$path: $(cat "$tmp/err")"
}
expect_error "aider://$file#3" "Session index 3 out of range"
expect_error "$file#-1" "Invalid session index: -1"
expect_error "$HOME/code/node_modules/.aider.chat.history.md#0" \
  "Aider history file is outside the scanned directories: $HOME/code/node_modules/.aider.chat.history.md"

# The search finds the four hits of the reachable file once; the command
# holds the reader to its limit.
hits=$("$BIN" search_all_providers '{"query":"lantern","activeProviders":["aider"]}')
[ "$(jq -c '[.[] | .projectName] | unique' <<<"$hits")" = '["d"]' ] || fail "search: $hits"
[ "$(jq 'length' <<<"$hits")" = 4 ] || fail "search count: $hits"
none=$("$BIN" search_all_providers '{"query":"lantern","activeProviders":["aider"],"limit":0}')
[ "$none" = '[]' ] || fail "limit 0: $none"
echo "aider: ok"
