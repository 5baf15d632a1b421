# The Cursor search over a global database of 50,000 bubbles for a word in
# about 1% of them, against sqlite3 running the same statement, the two run
# in turn (A B A B). The target is at most 2 times the reference. The limit
# is above the number of hits, so both sides go through every row; the
# setup prints that the hits and the reference rows are as many.
title="Cursor search over 50,000 bubbles"
drivers="bench-cursor"
CURSOR_BIN="$(dirname "$INVOKE")/bench/bench-cursor"
CURSOR_USER="$work/cursor-user"
CURSOR_DB="$CURSOR_USER/globalStorage/state.vscdb"
cmd=("$CURSOR_BIN" search "$CURSOR_USER" quokkaflux 100000)
ref=(sqlite3 -readonly "$CURSOR_DB"
  "SELECT key, value FROM cursorDiskKV WHERE key LIKE 'bubbleId:%' AND value LIKE '%quokkaflux%' ESCAPE '\\'")
ref_label="sqlite3 -readonly (the same LIKE)"
setup() {
  command -v sqlite3 >/dev/null || return 1
  [ -f "$CURSOR_DB" ] || "$CURSOR_BIN" make "$CURSOR_USER" >/dev/null || return 1
  outputs_counted_equal "hits and reference rows"
}
