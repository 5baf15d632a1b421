#!/usr/bin/env bash
# The Amazon Q CLI reader from the outside: without a store every load says
# the database is not there; on the fixture store a folder without a
# conversation is an empty project but no session to load, a project lists
# the same session with and without its scheme, a conversation without user
# times takes the database file's time, and a query in non-ASCII capitals
# finds small letters, which the store's LIKE cannot.
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
BIN="$LOREVANE_BIN_DIR/lorevane-invoke"
unset XDG_DATA_HOME

export HOME="$tmp/empty"
mkdir -p "$HOME"
expect_error load_provider_sessions '{"provider":"amazonq","projectPath":"amazonq:///w/app"}' \
  "Amazon Q CLI database not found"

export HOME="$tmp/home"
fixture="$LOREVANE_SOURCE_DIR/tests/fixtures/amazonq"
cp -a "$fixture/home" "$HOME"
jq -r 'to_entries[] | "\(.value[0]).\(.value[1]) \(.key)"' "$fixture/mtimes.json" | while read -r at rel; do
  touch -m -d "@$at" "$HOME/$rel"
done

sessions() { "$BIN" load_provider_sessions "{\"provider\":\"amazonq\",\"projectPath\":\"$1\"}"; }
[ "$(sessions "amazonq:///w/nope")" = '[]' ] || fail "a key without a row: $(sessions "amazonq:///w/nope")"
expect_error load_provider_messages '{"provider":"amazonq","sessionPath":"amazonq:///w/nope"}' \
  "Conversation not found: Query returned no rows"
[ "$(sessions "amazonq:///w/quiet")" = '[]' ] || fail "no messages: $(sessions "amazonq:///w/quiet")"

app=$(sessions "amazonq:///w/app")
[ "$(jq -c '[.[] | [.session_id, .project_name, .message_count, .first_message_time, .last_message_time]]' <<<"$app")" = \
  '[["amazonq:///w/app","app",6,"2025-01-02T09:00:00.000Z","2025-01-02T09:00:25.000Z"]]' ] || fail "app: $app"
[ "$(sessions /w/app)" = "$app" ] || fail "the bare key lists otherwise: $(sessions /w/app)"
# The page gets each tool result inside the call it answers.
[ "$("$BIN" load_provider_messages '{"provider":"amazonq","sessionPath":"amazonq:///w/app"}' |
  jq -c '[.[] | [.uuid, [.content[].type]]]')" = \
  '[["/w/app-user-0",["text"]],["amazonq-app-1",["text","tool_use","tool_result"]],["amazonq-app-2",["tool_use","tool_result"]],["amazonq-app-3",["text"]]]' ] ||
  fail "app messages"
lib=$(sessions "amazonq:///w/lib")
[ "$(jq -r '.[0] | .first_message_time, .last_modified, .summary' <<<"$lib")" = "2025-02-03T04:05:06+00:00
2025-02-03T04:05:06+00:00
Explain the Länge field of the record parser" ] || fail "lib: $lib"

search() {
  "$BIN" search_all_providers "$(jq -nc --arg q "$1" --argjson n "$2" '{"query":$q,"limit":$n,"activeProviders":["amazonq"]}')"
}
found=$(search ä 10)
[ "$(search Ä 10 | jq -c '[.[] | [.uuid, .sessionId, .projectName]] | sort')" = \
  '[["/w/lib-user-0","/w/lib","lib"],["amazonq-lib-1","/w/lib","lib"]]' ] || fail "Ä: $(search Ä 10)"
[ "$(search Ä 10)" = "$found" ] || fail "Ä and ä differ"
[ "$(search PARSE 1 | jq length)" = 1 ] || fail "limit 1: $(search PARSE 1)"
echo "amazonq: ok"
