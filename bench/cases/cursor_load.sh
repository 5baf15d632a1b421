# load_messages of a Cursor composer of 5,000 bubbles in a global database of
# 50,000, against sqlite3 selecting the same rows by the same statement and
# jq writing each value again, the two run in turn. The target is
# at most 1.5 times the reference. The setup makes the database once per run
# (bench-cursor make) and prints, as a row of its own, that both sides put
# out one line per bubble; a difference fails the case.
title="Cursor load_messages, a composer of 5,000 bubbles"
drivers="bench-cursor"
CURSOR_BIN="$(dirname "$INVOKE")/bench/bench-cursor"
CURSOR_USER="$work/cursor-user"
CURSOR_DB="$CURSOR_USER/globalStorage/state.vscdb"
cmd=("$CURSOR_BIN" load "$CURSOR_USER" "cursor://c-bench")
# The statement load_messages runs: the key range reads the key's index.
CURSOR_SQL="SELECT value FROM cursorDiskKV WHERE key LIKE 'bubbleId:c-bench:%'
  AND key >= 'bubbleId:c-bench:' AND key < 'bubbleId:c-bench;'"
ref=(sh -c 'sqlite3 -readonly "$1" "$2" | jq -c .' sh "$CURSOR_DB" "$CURSOR_SQL")
ref_label="sqlite3 -readonly piped to jq -c ."
setup() {
  command -v sqlite3 >/dev/null || return 1
  [ -f "$CURSOR_DB" ] || "$CURSOR_BIN" make "$CURSOR_USER" >/dev/null || return 1
  outputs_counted_equal "messages and reference lines"
}
