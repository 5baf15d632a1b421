#!/usr/bin/env bash
# `make run` builds only the programs it starts: on a fresh machine a first
# run after `make test` (whose unit tests build under the sanitizers) once
# compiled the whole unit-test program of this build before printing the
# address. The build steps make would take are read without running them.
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
src=$(cd "$LOREVANE_SOURCE_DIR" && pwd -P)
bin=$(cd "$LOREVANE_BIN_DIR" && pwd -P)
if [ "$(dirname "$bin")" != "$src/build" ] || [ ! -f "$bin/build.ninja" ]; then
  echo "make_run: skipped: $bin is not a Ninja build of the Makefile's presets"
  exit 0
fi
preset=$(basename "$bin")

make -n -s -C "$src" run PRESET="$preset" JOBS=1 >"$tmp/plan" || fail "make -n run: $(cat "$tmp/plan")"
grep -E "^cmake --build build/$preset( |$)" "$tmp/plan" >"$tmp/builds" || fail "make run builds nothing: $(cat "$tmp/plan")"
while read -r line; do
  target=all
  [[ "$line" =~ --target[[:space:]]+([^[:space:]]+) ]] && target=${BASH_REMATCH[1]}
  ninja -C "$bin" -t commands "$target" >"$tmp/commands" || fail "no target $target"
  grep -q "web_main.cpp" "$tmp/commands" || fail "make run does not build lorevane-web ($target)"
  ! grep -E "(^|[ /])tests/[^ ]*\.cpp|lorevane_tests" "$tmp/commands" >"$tmp/tests" ||
    fail "make run ($target) compiles tests: $(head -c 300 "$tmp/tests")"
done <"$tmp/builds"
echo "make_run: ok"
