#!/usr/bin/env bash
# The archive store as lorevane-invoke leaves it on disk: creation, listing
# with the id migration, and reading the archived copies back.
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
BIN="$LOREVANE_BIN_DIR/lorevane-invoke"
export HOME="$tmp/home"
mkdir -p "$HOME"
store="$HOME/.lorevane/archives"

out=$("$BIN" list_archives '{}')
[ "$out" = '{"version":1,"archives":[]}' ] || fail "empty list: $out"
out=$("$BIN" get_archive_base_path '{}')
[ "$out" = "\"$store\"" ] || fail "base path: $out"
[ -z "$(ls -A "$HOME")" ] || fail "listing created $(ls -A "$HOME")"

proj="$HOME/.quorel/projects/-w-app"
mkdir -p "$proj/abc/subagents"
printf '%s\n' '{"type":"user","timestamp":"2025-01-01T00:00:00Z","message":{"role":"user","content":"hi"}}' \
  '{"type":"ai-title","aiTitle":"Fix the login form"}' >"$proj/abc.jsonl"
echo '{"type":"user","uuid":"u1","timestamp":"2025-01-01T00:00:01Z","message":{"role":"user","content":"sub"}}' >"$proj/abc/subagents/agent-1.jsonl"

args() {
  printf '{"name":"%s","description":null,"sessionFilePaths":[%s],"sourceProvider":"quorel",' "$1" "$2"
  printf '"sourceProjectPath":"/w/app","sourceProjectName":"app","includeSubagents":true}'
}
out=$("$BIN" create_archive "$(args '  My Project: Überblick / 2024  ' "\"$proj/abc.jsonl\",\"$proj/abc.jsonl\"")")
id=$(python3 -c 'import json,sys; e=json.loads(sys.argv[1]); assert e["sessionCount"]==2, e; print(e["id"])' "$out")
[[ "$id" =~ ^My-Project-berblick-2024_[0-9a-f]{8}$ ]] || fail "id $id"
a="$store/$id"
for f in sessions/abc.jsonl sessions/abc_1.jsonl subagents/abc/agent-1.jsonl subagents/abc_1/agent-1.jsonl; do
  [ -f "$a/$f" ] || fail "missing $f"
done
python3 - "$a/manifest.json" <<'PY' || fail "per-archive manifest"
import json, sys
text = open(sys.argv[1]).read()
m = json.loads(text)
assert m["version"] == 2 and not text.endswith("\n")
assert json.dumps(m, indent=2, sort_keys=True, ensure_ascii=False) == text
PY

# An archived copy reads and exports like a live session.
out=$("$BIN" load_session_messages "{\"sessionPath\":\"$a/sessions/abc_1.jsonl\"}")
python3 -c 'import json,sys; assert len(json.loads(sys.argv[1]))==1' "$out" || fail "archived messages: $out"
out=$("$BIN" load_session_messages "{\"sessionPath\":\"$a/subagents/abc/agent-1.jsonl\"}")
python3 -c 'import json,sys; assert len(json.loads(sys.argv[1]))==1' "$out" || fail "archived sub-agent: $out"
"$BIN" export_session "{\"sessionFilePath\":\"$a/sessions/abc.jsonl\",\"format\":\"json\"}" >/dev/null \
  || fail "archived export"

before=$(ls -A "$store")
set +e
"$BIN" create_archive "$(args Later "\"$proj/../-w-app/abc.jsonl\"")" 2>"$tmp/err"; rc=$?
"$BIN" create_archive "$(args Outside "\"$tmp/elsewhere.jsonl\"")" 2>"$tmp/err2"; rc2=$?
set -e
[ "$rc" = 1 ] && grep -qx "Session path contains '..' components: $proj/../-w-app/abc.jsonl" "$tmp/err" \
  || fail "dotdot: rc=$rc $(cat "$tmp/err")"
[ "$rc2" = 1 ] && grep -qx "Session file not found: $tmp/elsewhere.jsonl" "$tmp/err2" || fail "missing: $(cat "$tmp/err2")"
[ "$(ls -A "$store")" = "$before" ] || fail "a refused creation left $(ls -A "$store")"

# A bare UUID id moves to one made from the name; a taken name stops it.
uuid=0f8fad5b-d9cb-469f-a165-70867728950e
entry="{\"id\":\"$uuid\",\"name\":\"My Project!\",\"createdAt\":\"t\",\"sourceProvider\":\"quorel\",\"sourceProjectPath\":\"/w\",\"sourceProjectName\":\"w\",\"sessionCount\":0,\"totalSizeBytes\":0,\"includeSubagents\":false}"
m2="$tmp/m2"
mkdir -p "$m2/.lorevane/archives/$uuid" "$m2/.lorevane/archives/My-Project_0f8fad5b"
echo "{\"version\":1,\"archives\":[$entry]}" >"$m2/.lorevane/archives/archive-manifest.json"
echo "{\"archiveId\":\"$uuid\"}" >"$m2/.lorevane/archives/$uuid/manifest.json"
out=$(HOME="$m2" "$BIN" list_archives '{}')
[[ "$out" == *"\"id\":\"$uuid\""* ]] || fail "taken name migrated: $out"
[ -d "$m2/.lorevane/archives/$uuid" ] || fail "taken name moved the folder"
rmdir "$m2/.lorevane/archives/My-Project_0f8fad5b"
out=$(HOME="$m2" "$BIN" list_archives '{}')
[[ "$out" == *'"id":"My-Project_0f8fad5b"'* ]] || fail "not migrated: $out"
grep -q '"archiveId": "My-Project_0f8fad5b"' "$m2/.lorevane/archives/My-Project_0f8fad5b/manifest.json" \
  || fail "archiveId not rewritten"
grep -q '"id": "My-Project_0f8fad5b"' "$m2/.lorevane/archives/archive-manifest.json" || fail "root not saved"
echo "archive checks passed"
