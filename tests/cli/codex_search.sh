#!/usr/bin/env bash
# The Codex search from the outside: a user text hit before a newer
# assistant one, a hit inside a tool result after every text hit, developer
# messages never returned, no project name for a rollout without a folder,
# and queries that stand in the raw line only as JSON escapes.
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
BIN="$LOREVANE_BIN_DIR/lorevane-invoke"

export HOME="$tmp/home"
unset CODEX_HOME
s="$HOME/.codex/sessions/2026/01/01"
mkdir -p "$s"
msg() { printf '{"timestamp":"%s","type":"response_item","payload":{"type":"message","role":"%s","content":[{"type":"input_text","text":"%s"}]}}\n' "$1" "$2" "$3"; }
{
  echo '{"type":"session_meta","payload":{"id":"a","cwd":"/work/app"}}'
  msg 2026-01-01T10:00:00Z user "an older needle"
  msg 2026-01-03T10:00:00Z assistant "a newer needle"
  msg 2026-01-04T10:00:00Z developer "a needle for the rules"
  echo '{"timestamp":"2026-01-05T10:00:00Z","type":"response_item","payload":{"type":"function_call","name":"shell","call_id":"c1","arguments":"{}"}}'
  echo '{"timestamp":"2026-01-05T10:00:01Z","type":"response_item","payload":{"type":"function_call_output","call_id":"c1","output":"needle.txt"}}'
  msg 2026-01-06T10:00:00Z user 'caf\u00e9 and a \"quoted\" word'
} >"$s/rollout-a.jsonl"
{
  echo '{"type":"session_meta","payload":{"id":"b"}}'
  msg 2026-01-02T10:00:00Z user "a needle without a folder"
} >"$s/rollout-b.jsonl"

search() { "$BIN" search_all_providers "{\"query\":\"$1\",\"limit\":$2,\"activeProviders\":[\"codex\"]}"; }
[ "$(search needle 1 | jq -c '[.[] | .content[0].text]')" = '["a needle without a folder"]' ] || fail "limit 1: $(search needle 1)"
all=$(search needle 10)
[ "$(jq -c '[.[] | .content[0].text // .content[0].type]' <<<"$all")" = \
  '["a needle without a folder","an older needle","a newer needle","tool_use"]' ] || fail "ranking: $all"
[ "$(jq -c '[.[] | .projectName]' <<<"$all")" = '[null,"app","app","app"]' ] || fail "project names: $all"
[ "$(jq '[.[] | select(.role == "developer")] | length' <<<"$all")" = 0 ] || fail "developer hit: $all"
[ "$(search 'CAFÉ' 10 | jq length)" = 1 ] || fail "escaped é not found"
[ "$(search '\"quoted\"' 10 | jq length)" = 1 ] || fail "escaped quote not found"

# A rollout as Codex Desktop writes it: the prompts only as events. They
# are its user messages, the first titles it, and the search finds them.
d="$HOME/.codex/sessions/2026/02/01"
mkdir -p "$d"
line() { printf '{"timestamp":"2026-02-01T09:%02d:00Z","type":"%s","payload":%s}\n' "$1" "$2" "$3"; }
{
  line 0 session_meta '{"id":"desk","cwd":"/work/desk","originator":"Codex Desktop","cli_version":"0.128.0-alpha.1"}'
  n=1
  for prompt in "Why does the build fail" "Look at the wombat module too" "Now write the fix"; do
    line $((n++)) event_msg "{\"type\":\"user_message\",\"message\":\"$prompt\",\"images\":[]}"
    line $((n++)) response_item '{"type":"reasoning","summary":[{"type":"summary_text","text":"Reading"}]}'
    line $((n++)) response_item "{\"type\":\"function_call\",\"name\":\"shell\",\"call_id\":\"c$n\",\"arguments\":\"{}\"}"
    line $((n++)) response_item "{\"type\":\"function_call_output\",\"call_id\":\"c$((n - 1))\",\"output\":\"ok\"}"
    line $((n++)) response_item '{"type":"message","role":"assistant","content":[{"type":"output_text","text":"Done"}]}'
  done
} >"$d/rollout-desk.jsonl"
hits=$(search WOMBAT 10)
[ "$(jq -c '[.[] | [.type, .content[0].text, .projectName]]' <<<"$hits")" = \
  '[["user","Look at the wombat module too","desk"]]' ] || fail "desktop prompt: $hits"
messages=$("$BIN" load_provider_messages "{\"provider\":\"codex\",\"sessionPath\":\"$d/rollout-desk.jsonl\"}")
[ "$(jq -c '[.[] | select(.type == "user") | .content[0].text]' <<<"$messages")" = \
  '["Why does the build fail","Look at the wombat module too","Now write the fix"]' ] || fail "prompts: $messages"
row=$("$BIN" load_provider_sessions '{"provider":"codex","projectPath":"codex:///work/desk"}')
[ "$(jq -c '[.[] | [.summary, .message_count]]' <<<"$row")" = '[["Why does the build fail",12]]' ] || fail "row: $row"
echo "codex_search: ok"
