#!/usr/bin/env bash
# Browsing, measuring, renaming and deleting archives, and the sessions the
# assistant will soon clean up, as lorevane-invoke answers on a fixture home.
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
BIN="$LOREVANE_BIN_DIR/lorevane-invoke"
export HOME="$tmp/home"
store="$HOME/.lorevane/archives"
mkdir -p "$store"

entry() {
  printf '{"id":"%s","name":"%s","createdAt":"t","sourceProvider":"quorel","sourceProjectPath":"/w",' "$1" "$2"
  printf '"sourceProjectName":"w","sessionCount":%s,"totalSizeBytes":0,"includeSubagents":false}' "$3"
}
expect_error() {  # expected-text command args...
  local want=$1 rc
  shift
  set +e
  "$BIN" "$@" >/dev/null 2>"$tmp/err"; rc=$?
  set -e
  [ "$rc" = 1 ] && [ "$(cat "$tmp/err")" = "$want" ] || fail "$want: rc=$rc $(cat "$tmp/err")"
}

mkdir -p "$store/one_11111111/sessions" "$store/two_22222222/sessions/deep"
head -c 1000 /dev/zero >"$store/one_11111111/sessions/a.jsonl"
head -c 2000 /dev/zero >"$store/two_22222222/sessions/b.jsonl"
head -c 500 /dev/zero >"$store/two_22222222/sessions/deep/c"
head -c 100000 /dev/zero >"$tmp/big"
ln -s "$tmp/big" "$store/two_22222222/big"
echo "{\"version\":1,\"archives\":[$(entry one_11111111 One 3),$(entry two_22222222 Two 4)]}" >"$store/archive-manifest.json"
out=$("$BIN" get_archive_disk_usage '{}')
want='{"totalBytes":3500,"archiveCount":2,"sessionCount":7,"perArchive":[{"archiveId":"one_11111111","archiveName":"One","sizeBytes":1000,"sessionCount":3},{"archiveId":"two_22222222","archiveName":"Two","sizeBytes":2500,"sessionCount":4}]}'
[ "$out" = "$want" ] || fail "disk usage: $out"

expect_error "Invalid archive ID: Invalid archive ID 'a/b': contains forbidden characters" \
  load_archive_session_messages '{"archiveId":"a/b","sessionFileName":"x.jsonl"}'
expect_error "Invalid session file name 'a..b.jsonl': must not contain path separators or '..'" \
  load_archive_session_messages '{"archiveId":"one_11111111","sessionFileName":"a..b.jsonl"}'

# Titles of a version 1 manifest are read from the files and cached once.
a="$store/Old_0F8FAD5B"
mkdir -p "$a/sessions"
printf '%s\n' '{"type":"user","uuid":"u1","timestamp":"2025-01-01T00:00:00Z","message":{"role":"user","content":"hi"}}' \
  '{"type":"ai-title","aiTitle":"Fix the login form"}' >"$a/sessions/s.jsonl"
echo '{"archiveId":"Old_0F8FAD5B","name":"Old","version":1,"sessions":[{"fileName":"s.jsonl","summary":"stale"}]}' >"$a/manifest.json"
echo "{\"version\":1,\"archives\":[$(entry Old_0F8FAD5B Old 1)]}" >"$store/archive-manifest.json"
out=$("$BIN" get_archive_sessions '{"archiveId":"Old_0F8FAD5B"}')
[[ "$out" == *'"summary":"Fix the login form"'* ]] || fail "sessions: $out"
python3 -c 'import json,sys; m=json.load(open(sys.argv[1])); assert m["version"]==2 and m["sessions"][0]["summary"]=="Fix the login form", m' \
  "$a/manifest.json" || fail "title cache"
cp "$a/manifest.json" "$tmp/cached"
touch -d '2001-01-01' "$a/manifest.json"
"$BIN" get_archive_sessions '{"archiveId":"Old_0F8FAD5B"}' >/dev/null
cmp -s "$a/manifest.json" "$tmp/cached" && [ "$(stat -c %Y "$a/manifest.json")" = "$(date -d 2001-01-01 +%s)" ] \
  || fail "second listing wrote the manifest"
out=$("$BIN" load_archive_session_messages '{"archiveId":"Old_0F8FAD5B","sessionFileName":"s.jsonl"}')
[[ "$out" == *'"uuid":"u1"'* ]] || fail "archived messages: $out"

out=$("$BIN" rename_archive '{"archiveId":"Old_0F8FAD5B","newName":"New Name"}')
[ "$out" = '"New-Name_0F8FAD5B"' ] || fail "rename: $out"
[ -d "$store/New-Name_0F8FAD5B" ] && [ ! -e "$a" ] || fail "folder not moved"
grep -q '"archiveId": "New-Name_0F8FAD5B"' "$store/New-Name_0F8FAD5B/manifest.json" || fail "archiveId"
grep -q '"name": "New Name"' "$store/New-Name_0F8FAD5B/manifest.json" || fail "per-archive name"
grep -q '"name": "New Name"' "$store/archive-manifest.json" || fail "root name"
out=$("$BIN" rename_archive '{"archiveId":"New-Name_0F8FAD5B","newName":"!!!"}')
[ "$out" = '"New-Name_0F8FAD5B"' ] || fail "punctuation rename: $out"
grep -q '"name": "!!!"' "$store/archive-manifest.json" || fail "punctuation name"
expect_error "Archive name must not be empty" rename_archive '{"archiveId":"New-Name_0F8FAD5B","newName":"   "}'

ln -s "$tmp/big" "$store/New-Name_0F8FAD5B/sessions/link"
out=$("$BIN" delete_archive '{"archiveId":"New-Name_0F8FAD5B"}')
[ "$out" = null ] && [ ! -e "$store/New-Name_0F8FAD5B" ] && [ -f "$tmp/big" ] || fail "delete: $out"
expect_error "Archive not found in manifest: New-Name_0F8FAD5B" delete_archive '{"archiveId":"New-Name_0F8FAD5B"}'

# Logs 40 days, 23 days 1 hour and 22 days 23 hours old, clean-up after 30.
proj="$HOME/.quorel/projects/-w-app"
mkdir -p "$proj"
for f in old soon later; do echo '{"type":"user"}' >"$proj/$f.jsonl"; done
touch -d '-40 days' "$proj/old.jsonl"
touch -d '-23 days -1 hour' "$proj/soon.jsonl"
touch -d '-22 days -23 hours' "$proj/later.jsonl"
out=$("$BIN" get_expiring_sessions "{\"projectPath\":\"$proj\",\"thresholdDays\":7}")
python3 - "$out" <<'PY' || fail "expiring: $out"
import json, sys
rows = json.loads(sys.argv[1])
assert [(r["session"]["actual_session_id"], r["daysRemaining"]) for r in rows] == [("old", 0), ("soon", 7)], rows
assert len(rows[0]["session"]) == 15 and rows[0]["session"]["provider"] is None
PY
expect_error "project_path is outside the known session folders" \
  get_expiring_sessions "{\"projectPath\":\"$tmp\",\"thresholdDays\":7}"
echo "archive browsing checks passed"
