#!/usr/bin/env bash
# The ForgeCode reader from the outside, on its fixture database: the scan
# names the workspace after the folder most of its conversations ran in, a
# rename trims the title into the row and a reset gives it back, a second
# delete of one conversation finds nothing, and a relative FORGE_CONFIG is
# never written through.
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
BIN="$LOREVANE_BIN_DIR/lorevane-invoke"

export HOME="$tmp/home"
unset FORGE_CONFIG
cp -a "$LOREVANE_SOURCE_DIR/tests/fixtures/forgecode/home" "$HOME"
db="$HOME/.forge/.forge.db"
conv="forgecode-db://workspace/ws-1/conversation/c_1"

scan=$("$BIN" scan_all_projects '{"activeProviders":["forgecode"]}')
[ "$(jq -c '[.[] | [.name, .path, .actual_path, .session_count, .message_count, .provider]]' <<<"$scan")" = \
  '[["app","forgecode://workspace/ws-1","/srv/app",4,7,"forgecode"]]' ] || fail "scan: $scan"

sessions=$("$BIN" load_provider_sessions '{"provider":"forgecode","projectPath":"forgecode://workspace/ws-1"}')
[ "$(jq -c '[.[] | .actual_session_id]' <<<"$sessions")" = '["c_2","c_1","c_3"]' ] || fail "sessions: $sessions"
messages=$("$BIN" load_provider_messages "{\"provider\":\"forgecode\",\"sessionPath\":\"$conv\"}")
# The tool result is folded into its call.
[ "$(jq -c '[.[] | .content | if type == "array" then map(.type) | join("+") else "text" end]' <<<"$messages")" = \
  '["text","tool_use+tool_result","text"]' ] || fail "messages: $messages"

rename() { "$BIN" "$1" "{\"filePath\":\"$conv\"${2:+,\"newTitle\":\"$2\"}}"; }
[ "$(rename rename_session_native "  Fix it " | jq -c .)" = \
  "{\"success\":true,\"previous_title\":\"\",\"new_title\":\"Fix it\",\"file_path\":\"$conv\"}" ] ||
  fail "rename: $(rename rename_session_native "  Fix it ")"
[ "$(sqlite3 "$db" "SELECT title FROM conversations WHERE conversation_id = 'c_1'")" = "Fix it" ] || fail "stored title"
[ "$(rename reset_session_native_name | jq -r .previous_title)" = "Fix it" ] || fail "reset"
[ "$(sqlite3 "$db" "SELECT title IS NULL FROM conversations WHERE conversation_id = 'c_1'")" = 1 ] || fail "reset title"

[ "$("$BIN" delete_session "{\"filePath\":\"$conv\"}")" = null ] || fail "first delete"
rc=0
"$BIN" delete_session "{\"filePath\":\"$conv\"}" >"$tmp/out" 2>"$tmp/err" || rc=$?
[ "$rc" = 1 ] && [ "$(cat "$tmp/err")" = "ForgeCode conversation not found: $conv" ] ||
  fail "second delete: exit $rc, $(cat "$tmp/err")"

# A relative FORGE_CONFIG that exists: reads still go through it, writes never.
mkdir -p "$tmp/cwd/rel/dir"
cp "$LOREVANE_SOURCE_DIR/tests/fixtures/forgecode/home/.forge/.forge.db" "$tmp/cwd/rel/dir/.forge.db"
before=$(sha256sum <"$tmp/cwd/rel/dir/.forge.db")
rc=0
(cd "$tmp/cwd" && FORGE_CONFIG=rel/dir "$BIN" rename_session_native \
  "{\"filePath\":\"$conv\",\"newTitle\":\"T\"}") >"$tmp/out" 2>"$tmp/err" || rc=$?
[ "$rc" = 1 ] && [ "$(cat "$tmp/err")" = "ForgeCode base path must be a non-empty absolute path" ] ||
  fail "relative rename: exit $rc, $(cat "$tmp/err")"
[ "$(sha256sum <"$tmp/cwd/rel/dir/.forge.db")" = "$before" ] || fail "the relative database changed"
listed=$(cd "$tmp/cwd" && FORGE_CONFIG=rel/dir "$BIN" load_provider_sessions \
  '{"provider":"forgecode","projectPath":"ws-1"}' | jq length)
[ "$listed" = 3 ] || fail "relative reads: $listed"
echo "forgecode: ok"
