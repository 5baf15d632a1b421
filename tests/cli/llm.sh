#!/usr/bin/env bash
# The llm reader from the outside: without a log it is not detected and a
# read names the missing file; LLM_USER_PATH is trimmed; a log whose rows
# have no conversation lists one session of ungrouped prompts, where an
# exchange with an empty prompt and no response counts but loads nothing;
# on the fixture log the search for "Ö" finds the texts holding "ö", and a
# conversation loads its prompts and responses with the model and tokens.
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
BIN="$LOREVANE_BIN_DIR/lorevane-invoke"

export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home/.config"
unset LLM_USER_PATH
mkdir -p "$HOME"
llm() { "$BIN" detect_providers '{}' | jq -c '.[] | select(.id == "llm")'; }
[ -z "$(llm)" ] || fail "detected without a log: $(llm)"
expect_error load_provider_messages '{"provider":"llm","sessionPath":"llm://__none__"}' \
  "Failed to open llm DB: unable to open database file"

# A log of prompts that belong to no conversation, in a folder LLM_USER_PATH names.
mkdir -p "$tmp/ungrouped"
python3 - "$tmp/ungrouped/logs.db" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.executescript("""
CREATE TABLE conversations (id TEXT PRIMARY KEY, name TEXT);
CREATE TABLE responses (id TEXT PRIMARY KEY, model TEXT, prompt TEXT, response TEXT, conversation_id TEXT,
                        datetime_utc TEXT, input_tokens INTEGER, output_tokens INTEGER);
INSERT INTO responses VALUES ('r1', 'quorel-summit-4-8', 'Name an owl', 'Barn owl.', NULL, '2025-01-02 08:00:00', NULL, NULL);
INSERT INTO responses VALUES ('r2', 'quorel-summit-4-8', '', NULL, NULL, '2025-01-01 08:00:00', NULL, NULL);
""")
db.commit()
PY
export LLM_USER_PATH="  $tmp/ungrouped  "
[ "$(llm | jq -r .base_path)" = "$tmp/ungrouped" ] || fail "LLM_USER_PATH: $(llm)"
sessions=$("$BIN" load_provider_sessions '{"provider":"llm","projectPath":"llm://__all__"}')
[ "$(jq -c '[.[] | [.session_id, .summary, .message_count]]' <<<"$sessions")" = '[["llm://__none__","Ungrouped prompts",4]]' ] ||
  fail "ungrouped sessions: $sessions"
messages=$("$BIN" load_provider_messages '{"provider":"llm","sessionPath":"llm://__none__"}')
[ "$(jq -c '[.[] | [.uuid, .timestamp]]' <<<"$messages")" = '[["r1-user","2025-01-02T08:00:00Z"],["r1-asst","2025-01-02T08:00:00Z"]]' ] ||
  fail "ungrouped messages: $messages"
scan=$("$BIN" scan_all_projects '{"activeProviders":["llm"]}')
[ "$(jq -c '[.[] | [.name, .path, .session_count, .message_count]]' <<<"$scan")" = '[["llm","llm://__all__",1,4]]' ] ||
  fail "scan: $scan"

unset LLM_USER_PATH
cp -a "$LOREVANE_SOURCE_DIR/tests/fixtures/llm/home/." "$HOME/"
[ "$(llm)" = "{\"id\":\"llm\",\"display_name\":\"llm\",\"base_path\":\"$HOME/.config/io.datasette.llm\",\"is_available\":true}" ] ||
  fail "detection: $(llm)"
messages=$("$BIN" load_provider_messages '{"provider":"llm","sessionPath":"llm://01jconv-lantern"}')
[ "$(jq -c '[.[] | [.uuid, .type, .model, (.usage | if . then [.input_tokens, .output_tokens] else . end)]]' <<<"$messages")" = \
  '[["01jresp-1-user","user",null,null],["01jresp-1-asst","assistant","quorel-summit-4-8",[42,17]],["01jresp-2-asst","assistant","quorel-summit-4-8",[null,9]]]' ] ||
  fail "conversation messages: $messages"

search() { "$BIN" search_all_providers "$(jq -nc --arg q "$1" '{"query":$q,"activeProviders":["llm"]}')"; }
umlaut=$(search "Ö")
[ "$(jq -c '[.[] | [.uuid, .sessionId, .projectName]] | sort' <<<"$umlaut")" = \
  '[["01jresp-4-asst","__none__","llm"],["01jresp-4-user","__none__","llm"]]' ] || fail "Ö: $umlaut"
echo "llm: ok"
