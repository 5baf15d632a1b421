#!/usr/bin/env bash
# Resume in a terminal from the outside: a fake emulator first on PATH shows
# the argument vector and the folder it was started in; with no emulator at
# all the answer names the last one tried.
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
BIN="$LOREVANE_BIN_DIR/lorevane-invoke"

unset TERMINAL
mkdir -p "$tmp/bin" "$tmp/empty" "$tmp/work dir"
cat >"$tmp/bin/x-terminal-emulator" <<'SH'
#!/bin/sh
{ for a in "$@"; do printf '%s\n' "$a"; done; printf 'cwd=%s\n' "$PWD"; } >"$SEEN.part"
mv "$SEEN.part" "$SEEN"
SH
chmod +x "$tmp/bin/x-terminal-emulator"
export SEEN="$tmp/seen"

out=$(PATH="$tmp/bin:/usr/bin:/bin" "$BIN" open_resume_in_terminal \
  "{\"command\":\"codex resume abc-1\",\"cwd\":\"$tmp/work dir\",\"extraArgs\":[\" --model \",\"o3\",\"\"]}")
[ "$out" = null ] || fail "answered $out"
for _ in $(seq 100); do [ -f "$SEEN" ] && break; sleep 0.05; done
want=$(printf '%s\n' -e codex --model o3 resume abc-1 "cwd=$tmp/work dir")
[ "$(cat "$SEEN")" = "$want" ] || fail "emulator saw: $(cat "$SEEN")"

expect_error() {
  local args=$1 want=$2 rc=0
  PATH="$tmp/empty" "$BIN" open_resume_in_terminal "$args" >"$tmp/out" 2>"$tmp/err" || rc=$?
  [ "$rc" = 1 ] || fail "$args: exit $rc"
  [ "$(cat "$tmp/err")" = "$want" ] || fail "$args: $(cat "$tmp/err")"
}
expect_error '{"command":"codex resume abc-1"}' \
  "No supported terminal emulator found (xterm: No such file or directory (os error 2))"
expect_error '{"command":"quorel --resume -h"}' "Resume command has an invalid session id"
expect_error '{"command":"codex resume abc-1","extraArgs":["--x;rm"]}' \
  "CLI argument contains prohibited shell metacharacters: '--x;rm'"
echo "session_resume: ok"
