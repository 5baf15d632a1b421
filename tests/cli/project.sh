#!/usr/bin/env bash
# Project scan, git log and sub-agent list through lorevane-invoke, on a home
# folder built here.
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
BIN="$LOREVANE_BIN_DIR/lorevane-invoke"
tmp=$(cd "$tmp" && pwd -P)
export HOME="$tmp/home" GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1 GIT_CEILING_DIRECTORIES="$tmp"
unset QUOREL_CONFIG_DIR
P="$HOME/.quorel/projects"
mkdir -p "$P/live/s1/subagents" "$P/gone" "$tmp/repo"

git -C "$tmp/repo" init -q
for m in "first" "fix a|b"; do
  GIT_AUTHOR_NAME=Ann GIT_AUTHOR_EMAIL=a@x GIT_COMMITTER_NAME=Ann GIT_COMMITTER_EMAIL=a@x \
    git -C "$tmp/repo" commit -q --allow-empty -m "$m"
done
printf '{"type":"user","cwd":"%s"}\n' "$tmp/repo" >"$P/live/s1.jsonl"
printf '{"type":"user","cwd":"%s"}\n' "$tmp/no-such-folder" >"$P/gone/s2.jsonl"
printf '%s\n' '{"type":"user","timestamp":"2024-05-01T10:00:00Z","message":{"role":"user","content":"Look at the tests"}}' \
  '{"type":"assistant","timestamp":"2024-05-01T10:00:05Z"}' >"$P/live/s1/subagents/agent-abc.jsonl"
printf '{"toolUseId":"toolu_42"}' >"$P/live/s1/subagents/agent-abc.meta.json"

out=$("$BIN" scan_projects "{\"quorelPath\":\"$HOME/.quorel\"}")
echo "$out" | python3 -c '
import json, sys
rows = {r["path"].rsplit("/", 1)[1]: r for r in json.load(sys.stdin)}
live, gone = rows["live"], rows["gone"]
assert live["name"] == "repo" and live["actual_path"].endswith("/repo"), live
assert live["session_count"] == 1 and live["message_count"] == 2, live
assert live["git_info"] == {"worktree_type": "main"} and "path_status" not in live, live
assert live["last_modified"].endswith("+00:00"), live
assert gone["path_status"] == "unavailable" and gone["git_info"] == {"worktree_type": "not_git"}, gone
' || fail "scan: $out"

out=$("$BIN" get_git_log "{\"actualPath\":\"$tmp/repo\",\"limit\":1000}")
echo "$out" | python3 -c '
import json, sys
rows = json.load(sys.stdin)
assert [r["message"] for r in rows] == ["fix a|b", "first"], rows
assert rows[0]["author"] == "Ann" and rows[0]["date"].endswith("+00:00"), rows
' || fail "git log: $out"
[ "$("$BIN" get_git_log "{\"actualPath\":\"$HOME\",\"limit\":5}")" = "[]" ] || fail "non-repository"
set +e
"$BIN" get_git_log '{"actualPath":"rel","limit":5}' 2>"$tmp/err"; rc=$?
set -e
[ "$rc" = 1 ] && grep -qx 'Path must be absolute' "$tmp/err" || fail "relative git path: $(cat "$tmp/err")"

out=$("$BIN" get_session_subagents "{\"sessionPath\":\"$P/live/s1.jsonl\"}")
expected="[{\"agent_id\":\"abc\",\"file_path\":\"$P/live/s1/subagents/agent-abc.jsonl\",\"message_count\":2,"
[[ "$out" == "$expected"* ]] || fail "sub-agents: $out"
[[ "$out" == *'"first_message_time":"2024-05-01T10:00:00Z","last_message_time":"2024-05-01T10:00:05Z","summary":"Look at the tests","tool_use_id":"toolu_42","workflow_run_id":null}]' ]] \
  || fail "sub-agent fields: $out"
# A session outside the primary folders (another provider's) has no sub-agents.
out=$("$BIN" get_session_subagents "{\"sessionPath\":\"$tmp/repo/s.jsonl\"}")
[ "$out" = "[]" ] || fail "outside path: $out"
echo "project checks passed"
