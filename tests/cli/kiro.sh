#!/usr/bin/env bash
# The Kiro CLI reader from the outside: without a store nothing opens; on the
# fixture store a conversation that is not there says so in the store's
# words, a project lists the same sessions with and without its scheme, the
# search stops at its limit between the two sides of one entry, and a query
# in non-ASCII capitals finds small letters, which the store's LIKE cannot.
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
BIN="$LOREVANE_BIN_DIR/lorevane-invoke"
unset XDG_DATA_HOME

export HOME="$tmp/empty"
mkdir -p "$HOME"
rc=0
"$BIN" load_provider_sessions '{"provider":"kiro","projectPath":"kiro:///w/app"}' >/dev/null 2>"$tmp/err" || rc=$?
[ "$rc" = 1 ] || fail "no store: exit $rc"
grep -q '^Failed to open Kiro DB: ' "$tmp/err" || fail "no store: $(cat "$tmp/err")"

export HOME="$tmp/home"
cp -a "$LOREVANE_SOURCE_DIR/tests/fixtures/kiro/home" "$HOME"
expect_error load_provider_messages '{"provider":"kiro","sessionPath":"kiro://nope"}' \
  "Conversation not found: Query returned no rows"

sessions() { "$BIN" load_provider_sessions "{\"provider\":\"kiro\",\"projectPath\":\"$1\"}"; }
listed=$(sessions "kiro:///w/app")
# The conversation whose document is no JSON is not listed.
[ "$(jq -c '[.[] | [.session_id, .message_count, .summary]]' <<<"$listed")" = \
  '[["kiro://kiro-app-fix",3,"Please fix the failing build in src"],["kiro://kiro-app-notes",2,"Write the release notes for the Käfer module"]]' ] ||
  fail "sessions: $listed"
[ "$(sessions /w/app)" = "$listed" ] || fail "the bare key lists otherwise: $(sessions /w/app)"
[ "$(jq -r '.[0].first_message_time, .[0].last_message_time, .[0].has_tool_use' <<<"$listed")" = \
  "2025-01-01T10:00:00.000Z
2025-01-01T10:01:00.000Z
true" ] || fail "times: $(jq -c '.[0]' <<<"$listed")"

search() {
  "$BIN" search_all_providers "$(jq -nc --arg q "$1" --argjson n "$2" '{"query":$q,"limit":$n,"activeProviders":["kiro"]}')"
}
fix=$(search FIX 1)
[ "$(jq -c '[.[] | [.uuid, .sessionId, .projectName, .provider]]' <<<"$fix")" = \
  '[["kiro-app-fix-user-0","kiro-app-fix","Kiro CLI","kiro"]]' ] || fail "FIX, limit 1: $fix"
[ "$(search FIX 10 | jq -c '[.[].uuid] | sort')" = '["kiro-app-fix-asst-0","kiro-app-fix-user-0"]' ] ||
  fail "FIX: $(search FIX 10)"
[ "$(search Ä 10 | jq -c '[.[].uuid] | sort')" = '["kiro-app-notes-asst-0","kiro-app-notes-user-0"]' ] ||
  fail "Ä: $(search Ä 10)"
echo "kiro: ok"
