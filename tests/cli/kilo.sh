#!/usr/bin/env bash
# The Kilo Code reader from the outside: without its folder a message load
# says "Kilo not found", with one the reader's error speaks of Kilo Code and
# its scheme; on the fixture store projects, sessions, messages and hits
# carry the Kilo id and paths, and a session lists its child sessions.
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
BIN="$LOREVANE_BIN_DIR/lorevane-invoke"
unset OPENCODE_HOME KILO_HOME XDG_DATA_HOME

export HOME="$tmp/empty"
mkdir -p "$HOME"
expect_error load_provider_messages '{"provider":"kilo","sessionPath":"kilo://a"}' "Kilo not found"
mkdir -p "$HOME/.local/share/kilo"
expect_error load_provider_messages '{"provider":"kilo","sessionPath":"kilo://a"}' \
  "Invalid Kilo Code session path: kilo://a"

export HOME="$tmp/home"
cp -a "$LOREVANE_SOURCE_DIR/tests/fixtures/kilo/home" "$HOME"
projects=$("$BIN" scan_all_projects '{"activeProviders":["kilo"]}')
[ "$(jq -c '[.[] | [.name, .path, .actual_path, .provider]]' <<<"$projects")" = '[["Kite","kilo://proj_k","/w/kite","kilo"]]' ] ||
  fail "projects: $projects"
sessions=$("$BIN" load_provider_sessions '{"provider":"kilo","projectPath":"kilo://proj_k"}')
[ "$(jq -c '[.[] | [.session_id, .file_path, .actual_session_id, .provider]] | .[2]' <<<"$sessions")" = \
  '["kilo://ses_k1","kilo://proj_k/ses_k1","ses_k1","kilo"]' ] || fail "sessions: $sessions"
messages=$("$BIN" load_provider_messages '{"provider":"kilo","sessionPath":"kilo://proj_k/ses_k1"}')
[ "$(jq -c '[.[] | .provider] | unique' <<<"$messages")" = '["kilo"]' ] || fail "messages: $messages"
[ "$(jq -r '.[0].content[0].text' <<<"$messages")" = "Is opencode://proj_k/ses_k1 the kite session?" ] ||
  fail "message text: $messages"
hits=$("$BIN" search_all_providers '{"query":"kite","activeProviders":["kilo"]}')
[ "$(jq -c '[.[] | .provider] | [length, unique]' <<<"$hits")" = '[3,["kilo"]]' ] || fail "hits: $hits"
children=$("$BIN" get_session_subagents '{"sessionPath":"kilo://proj_k/ses_k1"}')
[ "$(jq -c '[.[] | [.agent_id, .file_path, .summary]]' <<<"$children")" = \
  '[["ses_k3","kilo://proj_k/ses_k3","Mend the tail"],["ses_k2","kilo://proj_k/ses_k2","Check the kite string"]]' ] ||
  fail "children: $children"
[ "$("$BIN" get_session_subagents '{"sessionPath":"kilo:///s"}')" = '[]' ] || fail "kilo:///s"
echo "kilo: ok"
