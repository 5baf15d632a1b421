#!/usr/bin/env bash
# The Cursor reader from the outside, on its fixture home: the scan lists a
# workspace by its storage folder and the unassigned bucket, a bucket's
# session list, a composer's messages, and session lists of folders outside
# workspaceStorage or relative ones refused before anything is opened.
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
BIN="$LOREVANE_BIN_DIR/lorevane-invoke"

export HOME="$tmp/home"
unset CURSOR_USER_DIR XDG_CONFIG_HOME
cp -a "$LOREVANE_SOURCE_DIR/tests/fixtures/cursor/home" "$HOME"
storage="$HOME/.config/Cursor/User/workspaceStorage"

scan=$("$BIN" scan_all_projects '{"activeProviders":["cursor"]}')
[ "$(jq -c --arg p "cursor://$storage/w1" '[.[] | select(.path == $p) | [.name, .session_count, .actual_path]]' <<<"$scan")" = \
  '[["app",1,"/w/app"]]' ] || fail "workspace row: $scan"
[ "$(jq -c '[.[] | select(.path == "cursor://workspace/unassigned") | [.name, .actual_path]]' <<<"$scan")" = \
  '[["Cursor",""]]' ] || fail "unassigned row: $scan"

sessions=$("$BIN" load_provider_sessions '{"provider":"cursor","projectPath":"cursor://workspace/unassigned"}')
[ "$(jq -c '[.[] | select(.actual_session_id == "c2") | [.project_name, .file_path, .summary]]' <<<"$sessions")" = \
  '[["Cursor","cursor://c2","Loose chat"]]' ] || fail "unassigned sessions: $sessions"

expect_error() {
  local path=$1 want=$2 rc=0
  "$BIN" load_provider_sessions "{\"provider\":\"cursor\",\"projectPath\":\"$path\"}" >"$tmp/out" 2>"$tmp/err" || rc=$?
  [ "$rc" = 1 ] || fail "$path: exit $rc"
  [ "$(cat "$tmp/err")" = "$want" ] || fail "$path: $(cat "$tmp/err")"
}
expect_error "cursor:///etc" "Cursor workspace path is outside workspaceStorage"
expect_error "cursor://rel" "Cursor workspace path must be absolute"

out=$("$BIN" load_provider_messages '{"provider":"cursor","sessionPath":"cursor://c1"}')
[ "$(jq -c '[.[] | [.type, .model, .content[0].text]]' <<<"$out")" = \
  '[["user",null,"Fix the lantern"],["assistant","cursor","The lantern is fixed."]]' ] || fail "messages: $out"
echo "cursor: ok"
