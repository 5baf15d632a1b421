#!/usr/bin/env bash
# The desktop program's export road from the outside: it runs before any
# window or instance lock, answers with its exit codes, and writes an inert
# report.
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
BIN="$LOREVANE_BIN_DIR/lorevane"

export HOME="$tmp/home"
unset DISPLAY WAYLAND_DISPLAY
export XDG_RUNTIME_DIR="$tmp/run"
proj="$HOME/.quorel/projects/-w-app"
mkdir -p "$proj" "$XDG_RUNTIME_DIR"
printf '%s\n' '{"type":"user","timestamp":"2025-01-01T00:00:00Z","message":{"content":"[x](javascript:alert(1)) <script>alert(2)</script>"}}' \
  '{"type":"assistant","message":{"model":"m","content":[{"type":"text","text":"ok"}]}}' >"$proj/abc.jsonl"
echo '{}' >"$proj/abd.jsonl"

set +e
"$BIN" --export 2>"$tmp/err" >/dev/null; code=$?
set -e
[ "$code" = 2 ] || fail "bare --export exited $code"
head -1 "$tmp/err" | grep -q '^Usage: --export' || fail "no usage: $(cat "$tmp/err")"

set +e
"$BIN" --export abc --format HTML 2>"$tmp/err"; code=$?
set -e
[ "$code" = 2 ] || fail "HTML exited $code"
[ "$(cat "$tmp/err")" = "Unsupported --format 'HTML' (expected 'html' or 'json')" ] || fail "format: $(cat "$tmp/err")"

set +e
"$BIN" --export ab 2>"$tmp/err"; code=$?
set -e
[ "$code" = 1 ] || fail "ambiguous exited $code"
grep -q "^'ab' is ambiguous — 2 sessions match" "$tmp/err" || fail "ambiguous: $(cat "$tmp/err")"

"$BIN" --export abc --format json >"$tmp/out.json"
python3 -c 'import json,sys; v=json.load(open(sys.argv[1])); assert len(v)==2 and list(v[0])==sorted(v[0])' "$tmp/out.json" \
  || fail "json output"
head -c 4 "$tmp/out.json" | grep -q '^\[$' || fail "json not pretty"

"$BIN" --export abc --output "$tmp/r.html" 2>"$tmp/err"
[ "$(cat "$tmp/err")" = "Exported 2 message(s) to $tmp/r.html" ] || fail "report line: $(cat "$tmp/err")"
grep -qi 'javascript:' "$tmp/r.html" && fail "report holds a javascript: link"
grep -qi '<script' "$tmp/r.html" && fail "report holds a script element"
grep -q "Content-Security-Policy\" content=\"default-src 'none'" "$tmp/r.html" || fail "no CSP"
[ -z "$(ls -A "$XDG_RUNTIME_DIR")" ] || fail "export touched the instance folder"
echo ok
