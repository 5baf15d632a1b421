#!/usr/bin/env bash
# The user-data file as lorevane-invoke leaves it on disk. Each call is its
# own process, so nothing is cached between calls.
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
BIN="$LOREVANE_BIN_DIR/lorevane-invoke"
export HOME="$tmp/home"
mkdir -p "$HOME"
dir="$HOME/.lorevane"
# What the folder holds besides the lock file that saves share.
left() { ls -A "$dir" | grep -vx 'user-data.json.lock' | tr '\n' ' ' | sed 's/ $//'; }

out=$("$BIN" save_user_metadata '{"metadata":{}}')
[ "$out" = null ] || fail "save answered $out"
printf '{\n  "version": 1,\n  "sessions": {},\n  "projects": {},\n  "settings": {}\n}' >"$tmp/expected"
cmp -s "$dir/user-data.json" "$tmp/expected" || fail "file: $(cat "$dir/user-data.json")"
[ "$(left)" = user-data.json ] || fail "left behind: $(left)"

set +e
"$BIN" update_project_metadata '{"projectPath":"work/project","update":{"hidden":true}}' 2>"$tmp/err"; rc=$?
set -e
[ "$rc" = 1 ] && grep -qx 'Project key must be absolute path or provider virtual path, got: work/project' "$tmp/err" \
  || fail "relative key: rc=$rc $(cat "$tmp/err")"

# An update before any load must not write over a file it could not read.
printf '{"sessions": {"s": {"customName": "mine"}}, oops' >"$dir/user-data.json"
cp "$dir/user-data.json" "$tmp/broken"
set +e
"$BIN" update_session_metadata '{"sessionId":"s","update":{"starred":true}}' 2>"$tmp/err"; rc=$?
set -e
[ "$rc" = 1 ] && grep -q '^Failed to parse metadata: ' "$tmp/err" || fail "broken file: rc=$rc $(cat "$tmp/err")"
cmp -s "$dir/user-data.json" "$tmp/broken" || fail "broken file was changed"
[ "$(left)" = user-data.json ] || fail "broken file: left behind $(left)"

# Replacing it whole keeps a copy of what was there.
"$BIN" save_user_metadata '{"metadata":{"version":7}}' >/dev/null 2>&1
cmp -s "$dir"/user-data.json.unparsable-* "$tmp/broken" || fail "no copy of the unparsable file"
out=$("$BIN" load_user_metadata)
[ "$out" = '{"version":7,"sessions":{},"projects":{},"settings":{}}' ] || fail "load: $out"
echo "metadata checks passed"
