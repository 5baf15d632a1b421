#!/usr/bin/env bash
# The session and project token statistics from the outside, on a fixture
# home: a streamed reply counted once, the project page and a session's
# place in it, and the path errors of the project page.
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
INVOKE="$LOREVANE_BIN_DIR/lorevane-invoke"

export HOME="$tmp/home"
app="$HOME/.quorel/projects/-w-app"
mkdir -p "$app"
line() { # session uuid message-id timestamp output
  printf '{"type":"assistant","uuid":"%s","sessionId":"%s","timestamp":"%s","message":{"id":"%s","role":"assistant","content":[],"model":"quorel-summit-4-8","usage":{"input_tokens":0,"output_tokens":%s}}}\n' \
    "$2" "$1" "$4" "$3" "$5"
}
{ line s-1 u1 m1 2025-02-01T10:00:00Z 10; line s-1 u2 m1 2025-02-01T10:00:05Z 25; } >"$app/s-1.jsonl"

out=$("$INVOKE" get_session_token_stats "{\"sessionPath\":\"$app/s-1.jsonl\"}")
[ "$(jq -c '[.total_output_tokens, .message_count, .project_name]' <<<"$out")" = '[25,2,"-w-app"]' ] ||
  fail "session stats: $out"

rm "$app/s-1.jsonl"
line c c1 mc 2025-01-03T00:00:00Z 50 >"$app/c.jsonl"
line b b1 mb 2025-01-02T00:00:00Z 100 >"$app/b.jsonl"
line a a1 ma 2025-01-01T00:00:00Z 100 >"$app/a.jsonl"

out=$("$INVOKE" get_project_token_stats "{\"projectPath\":\"$app\",\"limit\":2}")
[ "$(jq -c '[[.items[].session_id], .total_count, .offset, .limit, .has_more]' <<<"$out")" = '[["a","b"],3,0,2,true]' ] ||
  fail "page: $out"

out=$("$INVOKE" get_session_comparison "{\"sessionId\":\"b\",\"projectPath\":\"$app\"}")
want='{"session_id":"b","percentage_of_project_tokens":40.0,"percentage_of_project_messages":33.333336,"rank_by_tokens":2,"rank_by_duration":2,"is_above_average":true}'
[ "$out" = "$want" ] || fail "comparison: $out"

# Numbers come out as the records write them: a share below 1e-5 in the
# records' exponent form, never the JSON library's "1e-07".
tiny="$HOME/.quorel/projects/-w-tiny"
mkdir -p "$tiny"
line t t1 mt 2025-01-05T00:00:00Z 1 >"$tiny/t.jsonl"
line h h1 mh 2025-01-04T00:00:00Z 999999999 >"$tiny/h.jsonl"
out=$("$INVOKE" get_session_comparison "{\"sessionId\":\"t\",\"projectPath\":\"$tiny\"}")
[[ "$out" =~ \"percentage_of_project_tokens\":[0-9.]+e-[1-9][0-9]*, ]] || fail "tiny share: $out"

# A folder outside the assistant's store holds no sessions.
outside="$tmp/elsewhere"
mkdir -p "$outside"
cp "$app/a.jsonl" "$outside/"
out=$("$INVOKE" get_project_token_stats "{\"projectPath\":\"$outside\"}" 2>"$tmp/err")
[ "$(jq -c '[.items, .total_count, .has_more]' <<<"$out")" = '[[],0,false]' ] || fail "outside page: $out"
grep -q "$outside" "$tmp/err" || fail "no warning names $outside: $(cat "$tmp/err")"

expect_error() { # command args text
  set +e
  "$INVOKE" "$1" "$2" >"$tmp/out" 2>"$tmp/err"
  local rc=$?
  set -e
  [ "$rc" = 1 ] || fail "$1 $2: exit $rc"
  [ "$(tail -n 1 "$tmp/err")" = "$3" ] || fail "$1 $2: $(cat "$tmp/err")"
}
expect_error get_project_token_stats '{"projectPath":"   "}' "project_path is required"
expect_error get_project_token_stats '{"projectPath":"rel/p"}' "project_path must be absolute"
expect_error get_session_comparison '{"sessionId":"a","projectPath":"rel/p"}' "Session not found in project"
# Another provider's session goes to its reader, whose error comes through.
expect_error get_session_token_stats '{"sessionPath":"kiro://conv-1"}' "Failed to open Kiro DB: unable to open database file"
echo ok
