#!/usr/bin/env bash
# The statistics of providers other than the primary one, from the outside:
# the global summary over one home holding the stores of the providers read
# here (a row per provider with its fixture's projects, labelled
# "{name} [{id}]", the same rows and sessions in both modes), an Antigravity
# session counted from its usage records inside a window, a Z Code session
# counted with its sub-agents, Pi and Cursor sessions counted in their
# statistics forms, and one unreadable Crush database that drops only its
# own sessions.
source "$LOREVANE_SOURCE_DIR/tests/cli/lib.sh"
BIN="$LOREVANE_BIN_DIR/lorevane-invoke"
FIXTURES="$LOREVANE_SOURCE_DIR/tests/fixtures"

export HOME="$tmp/home"
unset XDG_DATA_HOME XDG_CONFIG_HOME GEMINI_HOME ZCODE_HOME FORGE_CONFIG ANTIGRAVITY_USER_DIR GOOSE_PATH_ROOT LLM_USER_PATH
mkdir -p "$HOME"
sqlite_stores="opencode kilo zcode crush forgecode zed goose llm kiro amazonq"
for provider in gemini $sqlite_stores cursor antigravity pi; do
  cp -a "$FIXTURES/$provider/home/." "$HOME/"
done
sed -i "s|{home}|$HOME|g" "$HOME/.gemini/antigravity/monitor-state.json"

providers='["gemini","opencode","kilo","zcode","crush","forgecode","zed","goose","llm","kiro","amazonq","cursor","antigravity"]'
summary() { # stats mode
  "$BIN" get_global_stats_summary "{\"quorelPath\":\"$HOME/.quorel\",\"activeProviders\":$providers,\"statsMode\":\"$1\"}"
}
billing=$(summary billing_total)

# A row for each store, with its fixture's projects that hold a session
# with messages (a project of empty sessions adds nothing) and those sessions.
rows=$(jq -c '[.provider_distribution[] | [.provider_id, .projects, .sessions]] | sort_by(.[0])' <<<"$billing")
want='[["amazonq",2,2],["antigravity",1,1],["crush",3,4],["cursor",3,9],["forgecode",1,3],["gemini",2,3],["goose",2,3],["kilo",1,3],["kiro",2,3],["llm",1,3],["opencode",2,4],["zcode",2,4],["zed",2,3]]'
[ "$rows" = "$want" ] || fail "provider rows: $rows"
# Every project label is a name and its provider id in brackets.
jq -e '.top_projects | length > 0 and all(.project_name | test("^.+ \\[[a-z]+\\]$"))' \
  <<<"$billing" >/dev/null || fail "labels: $(jq -c '[.top_projects[].project_name]' <<<"$billing")"
jq -e '[.top_projects[].project_name] | index("Antigravity [antigravity]") != null' <<<"$billing" >/dev/null ||
  fail "antigravity label: $(jq -c '[.top_projects[].project_name]' <<<"$billing")"
# Conversation only counts fewer messages (no system or sub-agent ones), never
# fewer sessions or providers.
conversation=$(summary conversation_only)
shape() { jq -c '[.provider_distribution[] | [.provider_id, .projects, .sessions]] | sort_by(.[0])' <<<"$1"; }
[ "$(shape "$conversation")" = "$(shape "$billing")" ] || fail "rows by mode: $(shape "$billing") $(shape "$conversation")"
jq -e --argjson b "$billing" '[.provider_distribution[] | . as $c | $b.provider_distribution[] |
  select(.provider_id == $c.provider_id) | .messages >= $c.messages] | all' <<<"$conversation" >/dev/null ||
  fail "conversation counted more: $conversation"

# Antigravity: the records before the start are left out; times in whole seconds.
s1="$HOME/.gemini/antigravity/.token-monitor/rpc-cache/v1/s1"
ag() { "$BIN" get_session_token_stats "{\"sessionPath\":\"$s1\"$1}"; }
[ "$(ag '' | jq -c '[.message_count, .first_message_time, .last_message_time, .total_input_tokens]')" = \
  '[3,"2025-03-01T08:00:00Z","2025-03-01T08:00:20Z",1234]' ] || fail "antigravity session: $(ag '')"
[ "$(ag ',"startDate":"2025-03-01T08:00:05Z"' | jq -c '[.message_count, .first_message_time, .total_input_tokens]')" = \
  '[2,"2025-03-01T08:00:10Z",234]' ] || fail "antigravity window: $(ag ',"startDate":"2025-03-01T08:00:05Z"')"

# Z Code: the session's figures hold its sub-agents' records.
input() { "$BIN" load_provider_messages "{\"provider\":\"zcode\",\"sessionPath\":\"zcode:///w/app#$1\"}" |
  jq '[.[].usage.input_tokens // 0] | add'; }
want=$(($(input s1) + $(input s1-sub) + $(input s1-sub-sub)))
zs=$("$BIN" get_session_token_stats '{"sessionPath":"zcode:///w/app#s1"}')
[ "$(jq -c '[.total_input_tokens, .project_name]' <<<"$zs")" = "[$want,\"app\"]" ] || fail "zcode session: want $want, $zs"
[ "$want" -gt "$(input s1)" ] || fail "zcode sub-agents hold no input"

# Pi: the statistics read the usage records the session view leaves out.
pi_session="$HOME/.pi/agent/sessions/--w-notes--/2025-03-01_first.jsonl"
echo '{"type":"model_usage","id":"u9","timestamp":"2025-03-01T10:00:09Z","model":"quorel-summit-4-8","usage":{"input":7}}' \
  >>"$pi_session"
view=$("$BIN" load_provider_messages "{\"provider\":\"pi\",\"sessionPath\":\"$pi_session\"}" |
  jq '[.[].usage.input_tokens // 0] | add')
pi=$("$BIN" get_session_token_stats "{\"sessionPath\":\"$pi_session\"}")
[ "$(jq -c '[.total_input_tokens, .project_name]' <<<"$pi")" = "[$((view + 7)),\"notes\"]" ] || fail "pi: view $view, $pi"

# Cursor: one counted message per user or assistant header of the composer,
# also for the headers whose bubbles the view cannot show.
shown=$("$BIN" load_provider_messages '{"provider":"cursor","sessionPath":"cursor://c-main"}' | jq length)
cs=$("$BIN" get_session_token_stats '{"sessionPath":"cursor://c-main"}')
[ "$(jq -c '[.message_count, .project_name]' <<<"$cs")" = '[9,"Cursor"]' ] && [ "$shown" -lt 9 ] ||
  fail "cursor: $shown shown, $cs"

# Crush: an unreadable database drops its project's sessions, no other.
crush() { jq -c '[.provider_distribution[] | select(.provider_id == "crush") | [.projects, .sessions]]' <<<"$1"; }
before=$(crush "$billing")
printf 'not a database' >"$HOME/notes/.crush/crush.db"
after=$(crush "$(summary billing_total)")
[ "$before" = '[[3,4]]' ] && [ "$after" = '[[2,3]]' ] || fail "crush: $before then $after"
echo "provider_stats: ok"
