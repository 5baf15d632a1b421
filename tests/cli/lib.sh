# Shared start of the shell-level checks, sourced first by each script:
# strict mode, a scratch folder removed on exit (a script with processes to
# stop sets its own trap, which must remove "$tmp" too), `fail` and
# `expect_error`.
set -euo pipefail
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
# `$BIN COMMAND ARGS` exits 1 with exactly WANT on stderr.
expect_error() {
  local command=$1 args=$2 want=$3 rc=0
  "$BIN" "$command" "$args" >"$tmp/out" 2>"$tmp/err" || rc=$?
  [ "$rc" = 1 ] || fail "$command $args: exit $rc"
  [ "$(cat "$tmp/err")" = "$want" ] || fail "$command $args: $(cat "$tmp/err")"
}
