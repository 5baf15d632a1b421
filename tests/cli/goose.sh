#!/usr/bin/env bash
# The Goose reader from the outside: without a database it is not detected
# and its reads say so; a GOOSE_PATH_ROOT without the database leaves the
# roaming candidate to be found; on the fixture database the projects group
# by working folder ("unknown" for none), a session's tool response folds
# into its tool request, an unknown session loads as no messages, and the
# search for "Fix" finds content holding "fix".
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
BIN="$LOREVANE_BIN_DIR/lorevane-invoke"
FIXTURE_DB="$LOREVANE_SOURCE_DIR/tests/fixtures/goose/home/.local/share/goose/sessions/sessions.db"

export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/roaming" GOOSE_PATH_ROOT="$tmp/root"
unset XDG_DATA_HOME
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$GOOSE_PATH_ROOT"
goose() { "$BIN" detect_providers '{}' | jq -c '.[] | select(.id == "goose")'; }
[ -z "$(goose)" ] || fail "detected without a database: $(goose)"
expect_error load_provider_sessions '{"provider":"goose","projectPath":"goose://unknown"}' "Goose sessions DB not found"

mkdir -p "$XDG_CONFIG_HOME/Block/goose/data/sessions"
cp "$FIXTURE_DB" "$XDG_CONFIG_HOME/Block/goose/data/sessions/sessions.db"
[ "$(goose)" = "{\"id\":\"goose\",\"display_name\":\"Goose\",\"base_path\":\"$XDG_CONFIG_HOME/Block/goose/data/sessions\",\"is_available\":true}" ] ||
  fail "detection at the roaming candidate: $(goose)"

scan=$("$BIN" scan_all_projects '{"activeProviders":["goose"]}')
[ "$(jq -c '[.[] | [.name, .path, .session_count, .message_count, .last_modified]]' <<<"$scan")" = \
  '[["goose-app","goose:///srv/goose-app",2,8,"2025-03-01T09:05:00Z"],["unknown","goose://unknown",1,1,"2025-01-10T07:01:00Z"]]' ] ||
  fail "scan: $scan"

sessions=$("$BIN" load_provider_sessions '{"provider":"goose","projectPath":"goose:///srv/goose-app"}')
[ "$(jq -c '[.[] | [.session_id, .summary, .project_name, .message_count, .first_message_time]]' <<<"$sessions")" = \
  '[["goose://g1","Fix the login form","goose-app",6,"2025-03-01T09:00:00Z"],["goose://g2","Rename the helper module","goose-app",2,"2025-02-20T08:00:00Z"]]' ] ||
  fail "sessions: $sessions"

messages=$("$BIN" load_provider_messages '{"provider":"goose","sessionPath":"goose://g1"}')
# The user's tool response is folded into the request it answers.
[ "$(jq -c '[.[] | [.uuid, .type, [.content[].type]]]' <<<"$messages")" = \
  '[["msg-g1-1","user",["text"]],["g1-2","assistant",["thinking","text","tool_use","tool_result"]],["g1-4","assistant",["text"]]]' ] ||
  fail "messages: $messages"
[ "$(jq -c '.[1].content[2:] | map(.name // .content)' <<<"$messages")" = '["read_file","<form id=\"login\">\n</form>"]' ] ||
  fail "tool request and response: $messages"
[ "$("$BIN" load_provider_messages '{"provider":"goose","sessionPath":"g9"}')" = '[]' ] || fail "unknown session"

search() { "$BIN" search_all_providers "$(jq -nc --arg q "$1" '{"query":$q,"activeProviders":["goose"]}')"; }
fix=$(search Fix)
[ "$(jq -c '[.[] | [.uuid, .projectName]] | sort' <<<"$fix")" = \
  '[["g1-4","goose-app"],["g2-7","goose-app"],["g3-9",""],["msg-g1-1","goose-app"]]' ] || fail "Fix: $fix"
echo "goose: ok"
