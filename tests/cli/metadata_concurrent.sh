#!/usr/bin/env bash
# Two processes saving the user data at the same moment, as the window and
# the browser-mode server may on one data folder: neither loses the other's
# entry, and no temporary file stays behind.
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
BIN="$LOREVANE_BIN_DIR/lorevane-invoke"
export HOME="$tmp/home"
mkdir -p "$HOME"
dir="$HOME/.lorevane"
left() { ls -A "$dir" | grep -vx 'user-data.json.lock' | tr '\n' ' ' | sed 's/ $//'; }

for i in $(seq 1 40); do
  "$BIN" update_session_metadata "{\"sessionId\":\"a$i\",\"update\":{\"starred\":true}}" >/dev/null 2>>"$tmp/err" &
  a=$!
  "$BIN" update_session_metadata "{\"sessionId\":\"b$i\",\"update\":{\"starred\":true}}" >/dev/null 2>>"$tmp/err" &
  b=$!
  wait "$a" || fail "save a$i: $(cat "$tmp/err")"
  wait "$b" || fail "save b$i: $(cat "$tmp/err")"
done
kept=$("$BIN" load_user_metadata | grep -o '"[ab][0-9]*":{"starred":true}' | sort -u | wc -l)
[ "$kept" = 80 ] || fail "simultaneous saves kept $kept of 80 entries"
[ "$(left)" = user-data.json ] || fail "simultaneous saves left behind: $(left)"
echo "simultaneous saves kept every entry"
