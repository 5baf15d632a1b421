#!/usr/bin/env bash
# The session lists from the outside: the first page of three sessions, the
# path errors, the cache file left in the project folder, and (with strace)
# that a second list of an unchanged folder opens no session file.
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
BIN="$LOREVANE_BIN_DIR/lorevane-invoke"

export HOME="$tmp/home"
unset QUOREL_CONFIG_DIR
proj="$HOME/.quorel/projects/-w-app"
mkdir -p "$proj"
for d in 1 2 3; do
  printf '{"type":"user","sessionId":"s%s","timestamp":"2025-01-0%sT00:00:00Z","message":{"role":"user","content":"day %s"}}\n' \
    "$d" "$d" "$d" >"$proj/s$d.jsonl"
  touch -d "2025-01-0${d}T00:00:00Z" "$proj/s$d.jsonl"
done

out=$("$BIN" load_project_sessions_page "{\"projectPath\":\"$proj\",\"limit\":2}")
ids=$(grep -o '"actual_session_id":"[^"]*"' <<<"$out" | cut -d'"' -f4 | paste -sd,)
[ "$ids" = "s3,s2" ] || fail "page holds $ids"
[[ "$out" == *'],"total":3,"offset":0,"limit":2,"nextOffset":2,"hasMore":true}' ]] || fail "page tail: ${out: -90}"
[ -f "$proj/.session_cache.json" ] || fail "no cache file after a list"
jq -e '.version == 12 and (.entries | length) == 2' "$proj/.session_cache.json" >/dev/null || fail "cache: $(cat "$proj/.session_cache.json")"

expect_error() {
  local args=$1 want=$2 rc=0
  "$BIN" load_project_sessions_page "$args" >"$tmp/out" 2>"$tmp/err" || rc=$?
  [ "$rc" = 1 ] || fail "$args: exit $rc"
  [ "$(cat "$tmp/err")" = "$want" ] || fail "$args: $(cat "$tmp/err")"
}
expect_error '{"projectPath":"   "}' "project_path is required"
expect_error '{"projectPath":"rel/p"}' "project_path must be an absolute path"

n=$("$BIN" load_project_sessions "{\"projectPath\":\"$proj\"}" | jq length)
[ "$n" = 3 ] || fail "whole list gave $n rows"

# Nothing changed since the last list: no session file may be read. (The
# compaction check still maps each file for one byte search; what must not
# happen is the metadata pass reading one through read(2).)
if command -v strace >/dev/null; then
  for cmd in load_project_sessions load_project_sessions_page; do
    strace -f -qq -e trace=open,openat,read,pread64,close -o "$tmp/trace" "$BIN" "$cmd" "{\"projectPath\":\"$proj\"}" >/dev/null
    grep -q 'session_cache.json"' "$tmp/trace" || fail "$cmd: the trace saw no cache read"
    python3 - "$tmp/trace" <<'PY' || fail "$cmd read a session file"
import re, sys
open_fds, bad, pending = {}, [], {}
for line in open(sys.argv[1]):
    # With several threads a call is split into "<unfinished ...>" and
    # "<... call resumed>" lines; join them so no open or close is missed.
    m = re.match(r'(\d+)\s+(\w+)\((.*) <unfinished \.\.\.>', line)
    if m:
        pending[m.group(1)] = (m.group(2), m.group(3))
        continue
    m = re.match(r'(\d+)\s+<\.\.\. (\w+) resumed>(.*)', line)
    if m and m.group(1) in pending:
        call, head = pending.pop(m.group(1))
        line = f'{m.group(1)} {call}({head}{m.group(3)}'
    m = re.match(r'(\d+)\s+(\w+)\((.*)\)\s+=\s+(-?\d+)', line)
    if not m:
        continue
    pid, call, args, rc = m.group(1), m.group(2), m.group(3), int(m.group(4))
    if call in ('open', 'openat') and rc >= 0:
        name = re.search(r'"([^"]*)"', args).group(1)
        open_fds[rc] = name if name.endswith('.jsonl') else None
    elif call == 'close':
        open_fds.pop(int(args.split(',')[0]), None)
    elif call in ('read', 'pread64'):
        name = open_fds.get(int(args.split(',')[0]))
        if name:
            bad.append(name)
for name in sorted(set(bad)):
    print('read:', name, file=sys.stderr)
sys.exit(1 if bad else 0)
PY
  done
else
  echo "session_list: strace missing, read check skipped" >&2
fi
echo "session_list: ok"
