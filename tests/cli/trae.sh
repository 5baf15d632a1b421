#!/usr/bin/env bash
# The Trae reader from the outside, on its fixture home: the workspace w1 is
# the project "app" with both conversations of its chat store in name order,
# a conversation opens with the entries that have a role and text, a session
# path needs its "#", and names that would leave the store or reach it
# through a link give nothing. The search finds the word of every block.
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
BIN="$LOREVANE_BIN_DIR/lorevane-invoke"

export HOME="$tmp/home"
unset XDG_CONFIG_HOME
cp -a "$LOREVANE_SOURCE_DIR/tests/fixtures/trae/home" "$HOME"

scan=$("$BIN" scan_all_projects '{"activeProviders":["trae"]}')
[ "$(jq -c '[.[] | select(.provider == "trae") | [.name, .path, .actual_path, .session_count, .message_count]]' <<<"$scan")" = \
  '[["app","trae://w1","/w/app",2,3]]' ] || fail "scan: $scan"

sessions() { "$BIN" load_provider_sessions "$(jq -nc --arg p "$1" '{"provider":"trae","projectPath":$p}')"; }
listed=$(sessions "trae://w1")
[ "$(jq -c '[.[] | [.session_id, .file_path == .session_id, .project_name, .message_count, .summary]]' <<<"$listed")" = \
  '[["trae://w1#a",true,"app",2,"a"],["trae://w1#b",true,"app",1,"hi b"]]' ] || fail "sessions: $listed"
[ "$(sessions w1)" = "$listed" ] || fail "the bare id lists otherwise: $(sessions w1)"
# The linked workspace holds chats of its own, but is no workspace.
for path in "trae://wl" "trae://.." "trae://w1/.." "trae://../trae/wl"; do
  [ "$(sessions "$path")" = '[]' ] || fail "$path: $(sessions "$path")"
done

messages() { "$BIN" load_provider_messages "$(jq -nc --arg p "$1" '{"provider":"trae","sessionPath":$p}')"; }
out=$(messages "trae://w1#a")
[ "$(jq -c '[.[] | [.uuid, .sessionId, .type, .content]]' <<<"$out")" = \
  '[["a-1","a","assistant",[{"type":"text","text":"ok"}]]]' ] || fail "messages: $out"
[ "$(messages "trae://..#a")" = '[]' ] || fail "..: $(messages "trae://..#a")"
[ "$(messages "trae://wl#l")" = '[]' ] || fail "linked: $(messages "trae://wl#l")"
rc=0
messages "trae://w1" >"$tmp/out" 2>"$tmp/err" || rc=$?
[ "$rc" = 1 ] || fail "no #: exit $rc"
[ "$(cat "$tmp/err")" = "Invalid Trae session path: trae://w1" ] || fail "no #: $(cat "$tmp/err")"

hits=$("$BIN" search_all_providers '{"query":"TEXT","activeProviders":["trae"]}')
[ "$(jq -c '[.[] | [.uuid, .projectName]] | sort' <<<"$hits")" = '[["a-1","app"],["b-0","app"]]' ] ||
  fail "search: $hits"
echo "trae: ok"
