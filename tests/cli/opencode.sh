#!/usr/bin/env bash
# The OpenCode reader from the outside: without a store a message load says
# so and a sub-agent list is empty; on the fixture store a session lists its
# child sessions newest first, and every other shape of path lists none;
# a title rename rewrites the storage file compactly with sorted keys and
# refuses a path without a session.
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
BIN="$LOREVANE_BIN_DIR/lorevane-invoke"
unset OPENCODE_HOME KILO_HOME XDG_DATA_HOME
subagents() { "$BIN" get_session_subagents "$(jq -nc --arg p "$1" '{"sessionPath":$p}')"; }

export HOME="$tmp/empty"
mkdir -p "$HOME"
expect_error load_provider_messages '{"provider":"opencode","sessionPath":"opencode://proj_1/ses_1"}' \
  "OpenCode not found"
[ "$(subagents "opencode://proj_1/ses_1")" = '[]' ] || fail "no store: $(subagents "opencode://proj_1/ses_1")"

export HOME="$tmp/home"
cp -a "$LOREVANE_SOURCE_DIR/tests/fixtures/opencode/home" "$HOME"
children=$(subagents "opencode://proj_1/ses_1")
[ "$(jq -c '[.[] | [.agent_id, .file_path, .message_count, .file_size, .summary]]' <<<"$children")" = \
  '[["ses_child_b","opencode://proj_1/ses_child_b",0,0,null],["ses_child_a","opencode://proj_1/ses_child_a",2,0,"Check the burrow tests"]]' ] ||
  fail "children: $children"
[ "$(jq -c '.[1] | [.first_message_time, .last_message_time, .tool_use_id, .workflow_run_id]' <<<"$children")" = \
  '["2024-05-01T10:20:30.223+00:00","2024-05-01T10:20:30.323+00:00",null,null]' ] || fail "child times: $children"
for path in "opencode://proj_1" "opencode://p1" "opencode://p1/.." "opencode://proj_1/ses_1/x" "kilo:///s" \
  "Opencode://proj_1/ses_1" "opencode://proj_1/ses_child_a"; do
  [ "$(subagents "$path")" = '[]' ] || fail "$path: $(subagents "$path")"
done

# The rename works on a storage file of its own.
export HOME="$tmp/rename"
session="$HOME/.local/share/opencode/storage/session/proj_1/ses_1.json"
mkdir -p "$(dirname "$session")"
printf '{\n  "title": "Old",\n  "time": {"updated": 2, "created": 1},\n  "id": "ses_1"\n}\n' >"$session"
answer=$("$BIN" rename_opencode_session_title '{"sessionPath":"opencode://proj_1/ses_1","newTitle":"  New  name "}')
[ "$answer" = '{"success":true,"previous_title":"Old","new_title":"New  name","file_path":"opencode://proj_1/ses_1"}' ] ||
  fail "rename: $answer"
[ "$(cat "$session")" = '{"id":"ses_1","time":{"created":1,"updated":2},"title":"New  name"}' ] ||
  fail "rewritten: $(cat "$session")"
[ "$(ls "$(dirname "$session")")" = "ses_1.json" ] || fail "left behind: $(ls "$(dirname "$session")")"
expect_error rename_opencode_session_title '{"sessionPath":"opencode://proj_1","newTitle":"x"}' \
  "Invalid session path: opencode://proj_1"
expect_error rename_opencode_session_title '{"sessionPath":"opencode://proj_1/ses_2","newTitle":"x"}' \
  "Session file not found: $HOME/.local/share/opencode/storage/session/proj_1/ses_2.json"
echo "opencode: ok"
