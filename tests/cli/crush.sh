#!/usr/bin/env bash
# The Crush reader from the outside, on its fixture home: the walk finds the
# three project databases (not the one in a hidden folder, which is refused
# when the page names it), a session path needs its "#", the search holds
# to its limit over several databases and finds "ü" for "Ü".
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
BIN="$LOREVANE_BIN_DIR/lorevane-invoke"

export HOME="$tmp/home"
cp -a "$LOREVANE_SOURCE_DIR/tests/fixtures/crush/home" "$HOME"

scan=$("$BIN" scan_all_projects '{"activeProviders":["crush"]}')
[ "$(jq -c '[.[] | [.name, .session_count, .message_count]]' <<<"$scan")" = '[["app",2,8],["tools",1,4],["notes",1,3]]' ] ||
  fail "scan: $scan"

expect_error load_provider_sessions "{\"provider\":\"crush\",\"projectPath\":\"crush://$HOME/.stash/x\"}" \
  "Crush DB not found for project: $HOME/.stash/x"
expect_error load_provider_messages "{\"provider\":\"crush\",\"sessionPath\":\"crush://$HOME/projects/app\"}" \
  "Invalid Crush session path: crush://$HOME/projects/app"

sessions=$("$BIN" load_provider_sessions "{\"provider\":\"crush\",\"projectPath\":\"crush://$HOME/projects/app\"}")
[ "$(jq -c '[.[] | [.actual_session_id, .summary]]' <<<"$sessions")" = '[["c1","Trim the lantern list"],["c2","c2"]]' ] ||
  fail "sessions: $sessions"
messages=$("$BIN" load_provider_messages "{\"provider\":\"crush\",\"sessionPath\":\"crush://$HOME/projects/app#c1\"}")
# The "tool" row's result is folded into the call it answers.
[ "$(jq -c '[.[] | [.uuid, .type, [.content[].type]]]' <<<"$messages")" = \
  '[["u1","user",["text"]],["a1","assistant",["thinking","text","tool_use","tool_result"]],["a2","assistant",["text"]]]' ] ||
  fail "messages: $messages"

search() { "$BIN" search_all_providers "$(jq -nc --arg q "$1" --argjson n "$2" '{"query":$q,"activeProviders":["crush"],"limit":$n}')"; }
[ "$(search lantern 50 | jq length)" = 12 ] || fail "all hits: $(search lantern 50)"
[ "$(search lantern 3 | jq length)" = 3 ] || fail "limit 3: $(search lantern 3)"
umlaut=$(search "Ü" 10)
[ "$(jq -c '[.[] | [.uuid, .projectName]]' <<<"$umlaut")" = '[["u2","app"]]' ] || fail "Ü: $umlaut"
echo "crush: ok"
