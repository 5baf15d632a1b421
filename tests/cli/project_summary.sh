#!/usr/bin/env bash
# The project statistics summary from the outside, on a fixture home: the
# path errors, a session whose sub-agent transcript spreads it over a third
# day, the largest of a session's minutes, and the same figures again and
# through a window of whole days.
set -euo pipefail
INVOKE="$LOREVANE_BIN_DIR/lorevane-invoke"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

export HOME="$tmp/home"
projects="$HOME/.quorel/projects"
line() { # session uuid timestamp output
  printf '{"type":"assistant","uuid":"%s","sessionId":"%s","timestamp":"%s","message":{"id":"m-%s","role":"assistant","content":[],"model":"quorel-summit-4-8","usage":{"input_tokens":0,"output_tokens":%s}}}\n' \
    "$2" "$1" "$3" "$2" "$4"
}

expect_error() { # args text
  set +e
  "$INVOKE" get_project_stats_summary "$1" >"$tmp/out" 2>"$tmp/err"
  local rc=$?
  set -e
  [ "$rc" = 1 ] || fail "$1: exit $rc"
  [ "$(tail -n 1 "$tmp/err")" = "$2" ] || fail "$1: $(cat "$tmp/err")"
}
expect_error '{"projectPath":"   "}' "project_path is required"
expect_error '{"projectPath":"rel/p"}' "project_path must be absolute"

# Two days in the main session, one of them and a third in its transcript.
app="$projects/-w-app"
mkdir -p "$app/s/subagents"
{ line s a1 2025-03-01T10:00:00Z 10; line s a2 2025-03-02T08:00:00Z 20; line s a3 2025-03-02T10:00:00Z 3; } >"$app/s.jsonl"
{ line s b1 2025-03-02T12:00:00Z 5; line s b2 2025-03-03T12:00:00Z 7; } >"$app/s/subagents/agent-1.jsonl"
out=$("$INVOKE" get_project_stats_summary "{\"projectPath\":\"$app\"}")
[ "$(jq -c '[.project_name, .total_sessions, .total_messages, .total_tokens]' <<<"$out")" = '["-w-app",1,5,45]' ] ||
  fail "summary: $out"
[ "$(jq -c '[.daily_stats[] | [.date, .session_count, .message_count]]' <<<"$out")" = \
  '[["2025-03-01",1,1],["2025-03-02",1,3],["2025-03-03",1,1]]' ] || fail "days: $out"

# A second call answers alike, and so does a window of whole days.
again=$("$INVOKE" get_project_stats_summary "{\"projectPath\":\"$app\"}")
[ "$again" = "$out" ] || fail "second call: $again"
days=$("$INVOKE" get_project_stats_summary \
  "{\"projectPath\":\"$app\",\"startDate\":\"2025-03-01T00:00:00Z\",\"endDate\":\"2025-03-03T23:59:59Z\"}")
norm() { jq -S '.activity_heatmap |= sort_by(.hour, .day)'; }
[ "$(norm <<<"$days")" = "$(norm <<<"$out")" ] || fail "whole days: $days"
# A start between the session's two Sunday entries is applied entry by entry.
cut=$("$INVOKE" get_project_stats_summary "{\"projectPath\":\"$app\",\"startDate\":\"2025-03-02T09:00:00Z\"}")
[ "$(jq -c '[.total_messages, .total_tokens, [.daily_stats[] | [.date, .message_count]]]' <<<"$cut")" = \
  '[3,15,[["2025-03-02",2],["2025-03-03",1]]]' ] || fail "cut window: $cut"

# 30 active minutes in the session, 45 in its transcript: the session has 45.
long="$projects/-w-long"
mkdir -p "$long/t/subagents"
{ line t c1 2025-04-01T09:00:00Z 1; line t c2 2025-04-01T09:30:00Z 1; } >"$long/t.jsonl"
{ line t d1 2025-04-01T09:05:00Z 1; line t d2 2025-04-01T09:50:00Z 1; } >"$long/t/subagents/agent-1.jsonl"
out=$("$INVOKE" get_project_stats_summary "{\"projectPath\":\"$long\"}")
[ "$(jq -c '[.total_sessions, .total_session_duration, .avg_session_duration]' <<<"$out")" = '[1,45,45]' ] ||
  fail "minutes: $out"

# A folder outside the assistant's store holds nothing, under its own name.
outside="$tmp/elsewhere/proj"
mkdir -p "$outside"
cp "$app/s.jsonl" "$outside/"
out=$("$INVOKE" get_project_stats_summary "{\"projectPath\":\"$outside\"}" 2>/dev/null)
[ "$(jq -c '[.project_name, .total_sessions, .total_messages, .daily_stats]' <<<"$out")" = '["proj",0,0,[]]' ] ||
  fail "outside: $out"
echo ok
