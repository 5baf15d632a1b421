#!/usr/bin/env bash
# The desktop window under a virtual display: the page answers through the
# bridge, a later start hands its session hint to the running instance and
# ends at once, and a polite stop closes the window with exit code 0.
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
BIN="$LOREVANE_BIN_DIR/lorevane"
if [ ! -x "$BIN" ]; then
  echo "SKIPPED: the desktop program was not built (WebKitGTK missing)"
  exit 0
fi
command -v xvfb-run >/dev/null || { echo "FAIL: xvfb-run is missing (scripts/install-deps installs it)" >&2; exit 1; }
# The window's bundled faces are Latin; its Japanese, Korean and Chinese labels are drawn
# with the faces fontconfig offers for those languages.
for lang in ja ko zh-cn zh-tw; do
  fc-list ":lang=$lang" family | grep -q . || { echo "FAIL: no face for $lang (scripts/install-deps installs fonts-noto-cjk)" >&2; exit 1; }
done

pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  echo "--- window log:" >&2
  cat "$tmp/err" >&2 || true
  exit 1
}
export HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/run" XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export SPDLOG_LEVEL=debug

# One display for both starts, so the later one meets the running one.
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  "$0" 2>"$1/err" &
  echo $! >"$1/pid"
  wait $!
  echo $? >"$1/rc"
' "$BIN" "$tmp" &
xvfb=$!

wait_for() {  # wait_for SECONDS PATTERN
  local end=$((SECONDS + $1))
  while [ $SECONDS -lt $end ]; do
    grep -q "$2" "$tmp/err" 2>/dev/null && return 0
    sleep 0.2
  done
  return 1
}

wait_for 60 'answered get_system_info (ok) to the page: taken' || fail "the page got no answer from get_system_info"
pid=$(cat "$tmp/pid")

start=$(date +%s%N)
set +e
timeout 5 "$BIN" --session-folder /w 2>"$tmp/later"; rc=$?
set -e
elapsed=$(( ($(date +%s%N) - start) / 1000000 ))
[ "$rc" = 0 ] || fail "the later start exited $rc: $(cat "$tmp/later")"
[ "$elapsed" -lt 2000 ] || fail "the later start took ${elapsed} ms"
wait_for 5 'cli-session-hint {"kind":"folder","value":"/w"}' || fail "the running instance did not receive the hint"

kill -TERM "$pid"
wait "$xvfb" || true
pid=""
[ "$(cat "$tmp/rc")" = 0 ] || fail "the window exited $(cat "$tmp/rc")"
echo "window checks passed (later start: ${elapsed} ms)"
