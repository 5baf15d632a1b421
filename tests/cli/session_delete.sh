#!/usr/bin/env bash
# Session delete from the outside, through the desktop's real Trash: the log
# and its folder end up in $XDG_DATA_HOME/Trash with their restore records,
# and a Trash that cannot be used leaves the log where it is.
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
BIN="$LOREVANE_BIN_DIR/lorevane-invoke"

export HOME="$tmp/home" XDG_DATA_HOME="$tmp/data"
unset QUOREL_CONFIG_DIR
proj="$HOME/.quorel/projects/-home-u-r"
mkdir -p "$proj/abc/subagents"
echo '{"type":"user","sessionId":"abc","message":{"role":"user","content":"hi"}}' >"$proj/abc.jsonl"
echo '{}' >"$proj/abc/subagents/agent-1.jsonl"

out=$("$BIN" delete_session "{\"filePath\":\"$proj/abc.jsonl\"}")
[ "$out" = null ] || fail "delete answered $out"
trash="$XDG_DATA_HOME/Trash"
[ -f "$trash/files/abc.jsonl" ] || fail "log not in the Trash"
[ -f "$trash/files/abc/subagents/agent-1.jsonl" ] || fail "session folder not in the Trash"
[ ! -e "$proj/abc.jsonl" ] && [ ! -e "$proj/abc" ] || fail "something stayed in the project"
grep -qx "Path=$proj/abc.jsonl" "$trash/info/abc.jsonl.trashinfo" || fail "trashinfo: $(cat "$trash/info/abc.jsonl.trashinfo")"

expect_error() {
  local args=$1 want=$2 rc=0
  "$BIN" delete_session "$args" >"$tmp/out" 2>"$tmp/err" || rc=$?
  [ "$rc" = 1 ] || fail "$args: exit $rc"
  [[ "$(cat "$tmp/err")" == $want ]] || fail "$args: $(cat "$tmp/err")"
}
expect_error "{\"filePath\":\"$proj/abc.jsonl\"}" "Session file not found: $proj/abc.jsonl"
mkdir -p "$tmp/elsewhere"
echo '{}' >"$tmp/elsewhere/x.jsonl"
expect_error "{\"filePath\":\"$tmp/elsewhere/x.jsonl\"}" "Session path is outside the known session folders"
[ -f "$tmp/elsewhere/x.jsonl" ] || fail "a file outside the session folders was touched"

# The Trash cannot be made: the log stays, nothing is deleted for good.
echo '{}' >"$proj/abd.jsonl"
rm -rf "$XDG_DATA_HOME"
: >"$XDG_DATA_HOME"
expect_error "{\"filePath\":\"$proj/abd.jsonl\"}" "Failed to delete session file: Trash failed: *"
[ -f "$proj/abd.jsonl" ] || fail "the log went away although the Trash failed"
echo "session_delete: ok"
