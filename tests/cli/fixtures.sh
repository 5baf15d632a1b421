#!/usr/bin/env bash
# Fixture stores: every generator under scripts/fixtures/ writes exactly the
# committed tests/fixtures/<provider>/, twice alike; the builders write
# links, databases, zstd frames and recorded times as asked, and a rerun
# drops what the generator no longer writes.
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
SRC="$LOREVANE_SOURCE_DIR"

# One generator's two runs and its comparison; the generators run side by side,
# as each adds a few seconds of interpreter start-up.
check_generator() {
  local gen=$1 id
  id=$(basename "$gen")
  "$gen" --out "$tmp/gen-a/$id" || fail "$id: the generator failed"
  "$gen" --out "$tmp/gen-b/$id" || fail "$id: the generator failed"
  diff -r --no-dereference "$tmp/gen-a/$id/$id" "$tmp/gen-b/$id/$id" >/dev/null || fail "$id: two runs differ"
  diff -r --no-dereference "$tmp/gen-a/$id/$id" "$SRC/tests/fixtures/$id" ||
    fail "$id: tests/fixtures/$id is not what scripts/fixtures/$id writes"
}
pids=()
for gen in "$SRC"/scripts/fixtures/*; do
  [ -x "$gen" ] && [ -f "$gen" ] || continue
  check_generator "$gen" &
  pids+=("$!")
done
failed=0
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
[ "$failed" = 0 ] || exit 1

# The builders themselves, on a store of every kind of entry.
cat >"$tmp/gen.py" <<PY
import sys
sys.path.insert(0, "$SRC/scripts/fixtures")
from fixturelib import FixtureStore
with FixtureStore("probe", ["--out", "$tmp/out"]) as s:
    s.jsonl("store/log.jsonl", [{"b": 1, "a": "\u00e9"}, [1, 2]])
    s.json("store/meta.json", {"k": [1]})
    s.link("store/alias.jsonl", "log.jsonl")
    s.sqlite("store/state.sqlite", "CREATE TABLE t (id TEXT, n INTEGER); INSERT INTO t VALUES ('x', 7);")
    s.zstd("store/rollout.jsonl.zst", '{"n":1}\n')
    s.mtime("store/log.jsonl", 1741064767, 123000000)
    s.mtime("store", 1741064700)
    if len(sys.argv) < 2:
        s.write("store/stale.txt", "gone on the next run")
    s.conformance({"projects": 1})
PY
python3 "$tmp/gen.py"
out="$tmp/out/probe"
[ -f "$out/home/store/stale.txt" ] || fail "first run lacks stale.txt"
python3 "$tmp/gen.py" again
[ -e "$out/home/store/stale.txt" ] && fail "a rerun kept a file it no longer writes"

printf '{"b": 1, "a": "\xc3\xa9"}\n[1, 2]\n' | cmp - "$out/home/store/log.jsonl" || fail "JSONL bytes"
[ "$(readlink "$out/home/store/alias.jsonl")" = "log.jsonl" ] || fail "link target"
[ "$(python3 -c "import sqlite3; print(sqlite3.connect('$out/home/store/state.sqlite').execute('SELECT id, n FROM t').fetchall())")" = "[('x', 7)]" ] ||
  fail "database rows"
[ "$(zstd -dc "$out/home/store/rollout.jsonl.zst")" = '{"n":1}' ] || fail "zstd frame"
[ "$(stat -c %.9Y "$out/home/store/log.jsonl")" = 1741064767.123000000 ] || fail "mtime of the written file"
python3 - "$out/mtimes.json" <<'PY' || fail "mtimes.json"
import json, sys
got = json.load(open(sys.argv[1]))
assert list(got) == ["store", "store/log.jsonl"], got
assert got["store/log.jsonl"] == [1741064767, 123000000], got
PY
grep -q '"projects": 1' "$out/conformance.json" || fail "conformance.json"
# Paths leaving the home, and times of links, are refused.
python3 -c "
import sys; sys.path.insert(0, '$SRC/scripts/fixtures')
from fixturelib import FixtureStore
s = FixtureStore('linktime', ['--out', '$tmp/out'])
s.write('f', 'x'); s.link('l', 'f'); s.mtime('l', 5)" 2>/dev/null && fail "the time of a link was recorded"
python3 -c "
import sys; sys.path.insert(0, '$SRC/scripts/fixtures')
from fixturelib import FixtureStore
s = FixtureStore('escape', ['--out', '$tmp/out'])
s.write('../outside.txt', 'x')" 2>/dev/null && fail "a path leaving the home was written"
[ -e "$tmp/out/escape/outside.txt" ] && fail "escape wrote outside the home"
echo "fixtures: ok"
