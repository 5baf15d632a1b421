#!/usr/bin/env bash
# Recent edits and the restore from the outside: the page of a project's
# edits, the limits, and the preview and restore of a recorded file whose
# folder no longer exists.
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
BIN="$LOREVANE_BIN_DIR/lorevane-invoke"

export HOME="$tmp/home"
unset QUOREL_CONFIG_DIR
proj="$HOME/.quorel/projects/-w-repo"
mkdir -p "$proj"
cat >"$proj/s1.jsonl" <<'JSONL'
{"type":"user","cwd":"/w/repo","sessionId":"s1","uuid":"u1","timestamp":"2025-01-01T00:00:00Z","message":{"role":"user","content":"go"}}
{"type":"user","cwd":"/w/repo","sessionId":"s1","uuid":"u2","timestamp":"2025-01-01T00:00:05Z","toolUseResult":{"filePath":"/w/repo/m.txt","originalFile":"a\nb\nc\n","edits":[{"old_string":"a","new_string":"A"},{"old_string":"zzz","new_string":"Q"},{"old_string":"c","new_string":"C"}]},"message":{"role":"user","content":"r"}}
{"type":"assistant","cwd":"/w/repo","sessionId":"s1","toolUse":{"name":"Write","input":{"file_path":"/w/repo/n.txt","content":"x\n"}},"message":{"role":"assistant","model":"quorel-summit-4-8","content":"w"}}
{"type":"assistant","cwd":"/w/repo","sessionId":"s1","uuid":"u4","timestamp":"2025-01-01T00:00:09Z","toolUse":{"name":"Write","input":{"file_path":"/w/other/o.txt","content":"o"}},"message":{"role":"assistant","content":"w"}}
JSONL

out=$("$BIN" get_recent_edits "{\"projectPath\":\"$proj\",\"grouping\":\"edit\"}")
jq -e '(.files | length) == 2 and .total_edits_count == 2 and .unique_files_count == 2
  and .project_cwd == "/w/repo" and .limit == 20 and .has_more == false
  and .files[0].file_path == "/w/repo/m.txt" and .files[0].content_kind == "unavailable"
  and .files[0].content_after_change == "A\nb\nC\n"
  and .files[1].file_path == "/w/repo/n.txt" and .files[1].timestamp == ""
  and (.files[1] | has("message_uuid") | not)' <<<"$out" >/dev/null || fail "page: $out"
[ "$(jq -c '.files[0] | keys_unsorted' <<<"$out")" = '["file_path","timestamp","session_id","operation_type","content_after_change","original_content","lines_added","lines_removed","cwd","message_uuid","exists_on_disk","content_kind"]' ] ||
  fail "row keys: $(jq -c '.files[0] | keys_unsorted' <<<"$out")"
[ "$("$BIN" get_recent_edits "{\"projectPath\":\"$proj\",\"limit\":500}" | jq .limit)" = 200 ] || fail "limit not capped"

expect_error() {
  local cmd=$1 args=$2 want=$3 rc=0
  "$BIN" "$cmd" "$args" >"$tmp/out" 2>"$tmp/err" || rc=$?
  [ "$rc" = 1 ] || fail "$cmd $args: exit $rc"
  [ "$(cat "$tmp/err")" = "$want" ] || fail "$cmd $args: $(cat "$tmp/err")"
}
expect_error get_recent_edits "{\"projectPath\":\"$proj\",\"limit\":0}" "Invalid limit: must be greater than zero"
expect_error get_recent_edits "{\"projectPath\":\"$tmp\"}" "Project path is outside the known session folders"

# A recorded create in a real working folder whose sub-folder is gone.
repo="$tmp/repo"
mkdir -p "$repo"
rproj="$HOME/.quorel/projects/-repo"
mkdir -p "$rproj"
jq -cn --arg cwd "$repo" --arg f "$repo/sub/a.txt" \
  '{type:"user",sessionId:"s2",cwd:$cwd,timestamp:"2025-01-02T00:00:00Z",toolUseResult:{type:"create",filePath:$f,content:"hello\n"}}' \
  >"$rproj/s2.jsonl"
target="$repo/sub/a.txt"
[ "$("$BIN" read_restore_target "{\"filePath\":\"$target\",\"projectPath\":\"$rproj\"}")" = null ] || fail "preview of a missing file"
expect_error restore_file "{\"filePath\":\"$target\",\"projectPath\":\"$rproj\",\"content\":\"hello\\r\\n\"}" \
  "Refusing to restore: the content is not a recorded whole-file version of this file"
[ ! -e "$repo/sub" ] || fail "a refused restore made the folder"
[ "$("$BIN" restore_file "{\"filePath\":\"$target\",\"projectPath\":\"$rproj\",\"content\":\"hello\\n\"}")" = null ] ||
  fail "restore did not answer null"
[ "$(od -An -c "$target" | tr -s ' ')" = " h e l l o \n" ] || fail "restored bytes: $(od -An -c "$target")"
[ "$("$BIN" read_restore_target "{\"filePath\":\"$target\",\"projectPath\":\"$rproj\"}")" = '"hello\n"' ] || fail "preview after restore"
expect_error restore_file "{\"filePath\":\"$repo/sub/../sub/a.txt\",\"projectPath\":\"$rproj\",\"content\":\"hello\\n\"}" \
  "Invalid file path: path traversal not allowed"
echo "recent_edits: ok"
