#!/usr/bin/env bash
# The Cursor Agent reader from the outside, on its fixture home: a project's
# sessions are titled by the first user query (or by a stored chat title),
# count their kept lines, and a transcript's messages and the search number
# them alike.
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
BIN="$LOREVANE_BIN_DIR/lorevane-invoke"

export HOME="$tmp/home"
cp -a "$LOREVANE_SOURCE_DIR/tests/fixtures/cursor-agent/home" "$HOME"
jq -r 'to_entries[] | "\(.value[0]).\(.value[1]) \(.key)"' "$LOREVANE_SOURCE_DIR/tests/fixtures/cursor-agent/mtimes.json" |
  while read -r at rel; do touch -m -d "@$at" "$HOME/$rel"; done
project="$HOME/.cursor/projects/proj"
s1="$project/agent-transcripts/c1/s1.jsonl"

row() {
  "$BIN" load_provider_sessions "{\"provider\":\"cursor-agent\",\"projectPath\":\"$project\"}" |
    jq -c '[.[] | select(.actual_session_id == "s1") | [.summary, .message_count, .is_renamed]]'
}
[ "$(row)" = '[["Fix the bug",3,false]]' ] || fail "session row: $(row)"
mkdir -p "$HOME/.cursor/chats/h/s1"
echo '{"title":" Named "}' >"$HOME/.cursor/chats/h/s1/meta.json"
[ "$(row)" = '[["Named",3,true]]' ] || fail "titled session row: $(row)"

out=$("$BIN" load_provider_messages "{\"provider\":\"cursor-agent\",\"sessionPath\":\"$s1\"}")
[ "$(jq -c '[.[].uuid]' <<<"$out")" = '["s1-0","s1-1"]' ] || fail "messages: $out"
hits=$("$BIN" search_all_providers '{"query":"done","activeProviders":["cursor-agent"]}')
[ "$(jq -c '[.[] | .uuid]' <<<"$hits")" = '["s1-1"]' ] || fail "search: $hits"
echo "cursor-agent: ok"
