#!/usr/bin/env bash
# Codex session rows from the outside, on the fixture store with its thread
# index: the list by virtual and bare project path, titles from the index,
# a rename and a refused one, a delete that moves the rollout to the Trash
# before it drops the thread row, and a refused move that keeps both.
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
BIN="$LOREVANE_BIN_DIR/lorevane-invoke"

export HOME="$tmp/home" XDG_DATA_HOME="$tmp/data"
unset CODEX_HOME
cp -a "$LOREVANE_SOURCE_DIR/tests/fixtures/codex/home" "$HOME"
jq -r 'to_entries[] | "\(.value[0]) \(.key)"' "$LOREVANE_SOURCE_DIR/tests/fixtures/codex/mtimes.json" |
  while read -r secs rel; do touch -d "@$secs" "$HOME/$rel"; done
db="$HOME/.codex/state_5.sqlite"
title_of() { python3 -c "import sqlite3,sys; r=sqlite3.connect(sys.argv[1]).execute('SELECT title FROM threads WHERE id=?',(sys.argv[2],)).fetchone(); print(r[0] if r else '<none>')" "$db" "$1"; }
sessions() { "$BIN" load_provider_sessions "{\"provider\":\"codex\",\"projectPath\":\"$1\"}"; }

virtual=$(sessions "codex:///work/app")
[ "$virtual" = "$(sessions /work/app)" ] || fail "the bare folder lists other rows"
[ "$(jq -c '[.[] | [.summary, .is_renamed, .has_errors, .provider, .project_name]]' <<<"$virtual")" = \
  '[["Another wombat question",false,false,"codex","app"],["Old",true,false,"codex","app"]]' ] || fail "rows: $virtual"
live=$(jq -r '.[1].file_path' <<<"$virtual")
archived=$(jq -r '.[0].file_path' <<<"$virtual")
[[ "$live" == "$HOME/.codex/sessions/"* ]] && [ "$(jq -r '.[1].session_id' <<<"$virtual")" = "$live" ] ||
  fail "session_id is not the path"
[ "$(jq -r '.[1].actual_session_id' <<<"$virtual")" = 0195a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a51 ] || fail "actual id"
long=$(sessions codex://unknown | jq -r '.[0].summary')
[ "${#long}" = 203 ] && [[ "$long" == *"...." ]] || fail "201 characters shown as: $long"

out=$("$BIN" rename_session_native "{\"filePath\":\"$live\",\"newTitle\":\"  New name  \"}")
[ "$out" = "{\"success\":true,\"previous_title\":\"Old\",\"new_title\":\"New name\",\"file_path\":\"$live\"}" ] ||
  fail "rename: $out"
[ "$(title_of 0195a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a51)" = "New name" ] || fail "row after rename"
rc=0
"$BIN" rename_session_native "{\"filePath\":\"$live\",\"newTitle\":\"a\\nb\"}" >/dev/null 2>"$tmp/err" || rc=$?
[ "$rc" = 1 ] && grep -qx "Invalid title: Title cannot contain newline characters" "$tmp/err" || fail "newline: $(cat "$tmp/err")"
[ "$(title_of 0195a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a51)" = "New name" ] || fail "a refused rename changed the row"
[ "$(sessions /work/app | jq -r '.[1].summary')" = "New name" ] || fail "list after rename"

# A Trash that cannot be made: the rollout stays listed and its row stays.
: >"$XDG_DATA_HOME"
rc=0
"$BIN" delete_session "{\"filePath\":\"$live\"}" >/dev/null 2>"$tmp/err" || rc=$?
[ "$rc" = 1 ] && grep -q "^Failed to delete session file: Trash failed: " "$tmp/err" || fail "refused move: $(cat "$tmp/err")"
[ "$(title_of 0195a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a51)" = "New name" ] || fail "the row went with a refused move"
[ "$(sessions /work/app | jq length)" = 2 ] || fail "the rollout left the list"

rm -f "$XDG_DATA_HOME"
out=$("$BIN" delete_session "{\"filePath\":\"$live\"}")
[ "$out" = null ] || fail "delete answered $out"
[ -f "$XDG_DATA_HOME/Trash/files/$(basename "$live")" ] && [ ! -e "$live" ] || fail "rollout not in the Trash"
[ "$(title_of 0195a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a51)" = "<none>" ] || fail "the row stayed"
[ "$(title_of 0195a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a52)" = "Another wombat question " ] || fail "another row went"
[ "$(sessions /work/app | jq -c '[.[].file_path]')" = "[\"$archived\"]" ] || fail "list after delete"
echo "codex_sessions: ok"
