#!/usr/bin/env bash
# The native rename and reset of a session's title from the outside: the
# reset of a tagged prompt, a rename that only appends, the title in the
# session list, and the path rules.
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
BIN="$LOREVANE_BIN_DIR/lorevane-invoke"

export HOME="$tmp/home"
unset QUOREL_CONFIG_DIR
id=0f1e2d3c-aaaa-bbbb-cccc-1234567890ab
proj="$HOME/.quorel/projects/-home-u-repo"
mkdir -p "$proj"
P="$proj/$id.jsonl"
printf '%s\n' \
  "{\"type\":\"user\",\"sessionId\":\"$id\",\"uuid\":\"u1\",\"timestamp\":\"2025-01-01T00:00:00Z\",\"message\":{\"role\":\"user\",\"content\":\"[WIP] fix the parser\"}}" \
  "{\"type\":\"assistant\",\"sessionId\":\"$id\",\"uuid\":\"a1\",\"timestamp\":\"2025-01-01T00:00:01Z\",\"message\":{\"role\":\"assistant\",\"model\":\"quorel-summit-4-8\",\"content\":[{\"type\":\"text\",\"text\":\"ok\"}]}}" \
  >"$P"

out=$("$BIN" reset_session_native_name "{\"filePath\":\"$P\"}")
[ "$out" = "{\"success\":true,\"previous_title\":\"[WIP] fix the parser\",\"new_title\":\"fix the parser\",\"file_path\":\"$P\"}" ] ||
  fail "reset answered $out"
first=$(head -n1 "$P")
[ "$first" = "{\"message\":{\"content\":\"fix the parser\",\"role\":\"user\"},\"sessionId\":\"$id\",\"timestamp\":\"2025-01-01T00:00:00Z\",\"type\":\"user\",\"uuid\":\"u1\"}" ] ||
  fail "user line after reset: $first"

cp "$P" "$tmp/before"
out=$("$BIN" rename_session_native "{\"filePath\":\"$P\",\"newTitle\":\"  New title  \"}")
[ "$out" = "{\"success\":true,\"previous_title\":\"fix the parser\",\"new_title\":\"New title\",\"file_path\":\"$P\"}" ] ||
  fail "rename answered $out"
size=$(stat -c %s "$tmp/before")
cmp -n "$size" "$tmp/before" "$P" || fail "rename changed earlier bytes"
[ "$(wc -l <"$P")" = 4 ] || fail "rename added $(($(wc -l <"$P") - 2)) lines"
sed -n 3p "$P" | jq -e '.type == "system" and .subtype == "local_command" and .parentUuid == "a1"
  and .content == "<local-command-stdout>Session renamed to: New title</local-command-stdout>"' >/dev/null ||
  fail "rename entry: $(sed -n 3p "$P")"
[ "$(tail -n1 "$P")" = "{\"customTitle\":\"New title\",\"sessionId\":\"$id\",\"type\":\"custom-title\"}" ] ||
  fail "custom-title entry: $(tail -n1 "$P")"

title=$("$BIN" load_project_sessions "{\"projectPath\":\"$proj\"}" | jq -r '.[0].summary')
[ "$title" = "New title" ] || fail "session list shows $title"

expect_error() {
  local cmd=$1 args=$2 want=$3 rc=0
  "$BIN" "$cmd" "$args" >"$tmp/out" 2>"$tmp/err" || rc=$?
  [ "$rc" = 1 ] || fail "$args: exit $rc"
  [ "$(cat "$tmp/err")" = "$want" ] || fail "$args: $(cat "$tmp/err")"
}
mkdir -p "$proj/p"
: >"$proj/p/a.b.jsonl"
expect_error rename_session_native "{\"filePath\":\"$proj/p/a.b.jsonl\",\"newTitle\":\"x\"}" \
  "Permission denied: Filename must contain only alphanumeric characters, underscores, and hyphens"
ln -s "$P" "$proj/linked.jsonl"
expect_error rename_session_native "{\"filePath\":\"$proj/linked.jsonl\",\"newTitle\":\"x\"}" \
  "Permission denied: Symlinks are not allowed below the project directory"
expect_error reset_session_native_name "{\"filePath\":\"$proj/gone.jsonl\"}" "Session file not found: $proj/gone.jsonl"
expect_error rename_session_native "{\"filePath\":\"$P\",\"newTitle\":\"a\nb\"}" \
  "Invalid title: Title cannot contain newline characters"
cmp -s "$P" <(cat "$tmp/before"; tail -n2 "$P") || fail "a refused call changed the log"

# Upper-case letters in a project folder's name are part of its name.
upper="$HOME/.quorel/projects/-home-U-repo"
mkdir -p "$upper"
head -n2 "$tmp/before" >"$upper/s1.jsonl"
out=$("$BIN" rename_session_native "{\"filePath\":\"$upper/s1.jsonl\",\"newTitle\":\"Upper\"}")
[ "$(jq -r .new_title <<<"$out")" = Upper ] || fail "upper-case project: $out"
[ "$(tail -n1 "$upper/s1.jsonl" | jq -r .customTitle)" = Upper ] || fail "upper-case project log not renamed"

echo "session_rename: ok"
