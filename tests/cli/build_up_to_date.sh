#!/usr/bin/env bash
# A build with nothing changed does no work. Every `make run` once embedded the front end
# again, recompiled the asset table and relinked the programs: an output of the embedding
# step that never existed kept Ninja from seeing that the table had not changed. Ninja's
# dry run tells what a build would do without doing it, so this check builds nothing; it
# asks about the programs that `make run` and the shell checks build, which every test
# flow has just built.
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bin=$(cd "$LOREVANE_BIN_DIR" && pwd -P)
if [ ! -f "$bin/build.ninja" ]; then
  echo "build_up_to_date: skipped: $bin is not a Ninja build"
  exit 0
fi
ninja -C "$bin" -n -d explain lorevane-run lorevane-programs >"$tmp/plan" 2>&1 || fail "ninja -n: $(cat "$tmp/plan")"
grep -qx "ninja: no work to do." "$tmp/plan" ||
  fail "a build right after a build would do work: $(grep -v '^ninja: Entering' "$tmp/plan" | head -20)"
echo "build_up_to_date: ok"
