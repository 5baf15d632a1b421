#!/usr/bin/env bash
# lorevane-invoke from the outside: exit codes, output streams, and the links
# the feedback commands hand to the opener.
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
BIN="$LOREVANE_BIN_DIR/lorevane-invoke"

out=$("$BIN" get_system_info) || fail "get_system_info exit $?"
[[ "$out" == '{"app_version":'*'"os_type":"linux"'* ]] || fail "system info: $out"

set +e
"$BIN" get_System_info 2>"$tmp/err"; rc=$?
set -e
[ "$rc" = 2 ] || fail "unknown command exit $rc"
grep -q 'get_System_info' "$tmp/err" || fail "unknown command not named"

set +e
"$BIN" send_feedback '{}' >"$tmp/out" 2>"$tmp/err"; rc=$?
set -e
[ "$rc" = 1 ] || fail "missing argument exit $rc"
grep -q 'feedback' "$tmp/err" || fail "argument error does not name feedback"
[ ! -s "$tmp/out" ] || fail "stdout not empty on error"

# A fake opener first on PATH records what it was handed.
mkdir "$tmp/bin"
cat >"$tmp/bin/xdg-open" <<'SH'
#!/bin/sh
printf '%s\n' "$@" >>"$OPENED"
SH
chmod +x "$tmp/bin/xdg-open"
export OPENED="$tmp/opened" PATH="$tmp/bin:$PATH" FEEDBACK_EMAIL=""
out=$("$BIN" send_feedback '{"feedback":{"subject":"Hi there","body":"a&b\n","include_system_info":false,"feedback_type":"x"}}')
[ "$out" = null ] || fail "send_feedback answered $out"
[ "$(cat "$OPENED")" = 'mailto:?subject=%5BFeedback%5D%20Hi%20there&body=a%26b%0A' ] || fail "mail link: $(cat "$OPENED")"

subject=$(printf 'x%.0s' $(seq 201))
set +e
"$BIN" open_github_issues "{\"feedback\":{\"subject\":\"$subject\",\"body\":\"\",\"include_system_info\":false,\"feedback_type\":\"bug\"}}" 2>"$tmp/err"; rc=$?
set -e
[ "$rc" = 1 ] && grep -qx 'Input too long' "$tmp/err" || fail "long subject: rc=$rc $(cat "$tmp/err")"
[ "$(wc -l <"$OPENED")" = 1 ] || fail "long subject opened something"

# The opener's failure is reported, not swallowed.
printf '#!/bin/sh\nexit 3\n' >"$tmp/bin/xdg-open"
set +e
"$BIN" open_github_issues '{}' 2>"$tmp/err"; rc=$?
set -e
[ "$rc" = 1 ] && grep -q '^Failed to open GitHub: ' "$tmp/err" || fail "opener failure: rc=$rc $(cat "$tmp/err")"
echo "invoke checks passed"
