#!/usr/bin/env bash
# The file watcher seen through lorevane-web's event stream: one
# "session-file-changed" event for an appended session log, about half a
# second after the last write, and none for a stray file.
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
BIN="$LOREVANE_BIN_DIR/lorevane-web"
pid=""
sse=""
cleanup() {
  [ -n "$sse" ] && kill "$sse" 2>/dev/null
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

mkdir -p "$tmp/.quorel/projects/p"
printf '{"type":"user"}\n' >"$tmp/.quorel/projects/p/s.jsonl"

HOME="$tmp" LOREVANE_WEB_TOKEN=watch-token "$BIN" --port 0 >"$tmp/out" 2>"$tmp/err" &
pid=$!
for _ in $(seq 50); do grep -q 'http://' "$tmp/out" && break; sleep 0.1; done
url=$(grep -o 'http://[^ ]*' "$tmp/out") || fail "no start address"
base=${url%/\?token=*}
curl -s -c "$tmp/jar" -o /dev/null "$base/"
csrf=$(awk '$6 == "lrvn_csrf" {print $7}' "$tmp/jar")
auth=(-b "$tmp/jar" -H "Authorization: Bearer watch-token" -H "X-CSRF-Token: $csrf" -H 'Content-Type: application/json')

curl -s -N "$base/api/events?token=watch-token" >"$tmp/events" &
sse=$!
sleep 0.3

out=$(curl -s -X POST "${auth[@]}" --data "{\"quorelFolderPath\":\"$tmp/.quorel\"}" "$base/api/start_file_watcher")
[ "$out" = '"watcher-started"' ] || fail "start: $out"

printf '{"type":"assistant"}\n' >>"$tmp/.quorel/projects/p/s.jsonl"
printf 'x\n' >"$tmp/.quorel/projects/stray.jsonl"
for _ in $(seq 30); do grep -q 'session-file-changed' "$tmp/events" && break; sleep 0.1; done
sleep 1
grep -q 'session-file-changed' "$tmp/events" || fail "no event: $(cat "$tmp/events")"
canon=$(realpath "$tmp/.quorel/projects/p/s.jsonl")
[ "$(grep -c '"sessionPath"' "$tmp/events")" = 1 ] || fail "expected one event: $(cat "$tmp/events")"
grep -q "\"sessionPath\":\"$canon\"" "$tmp/events" || fail "session path: $(cat "$tmp/events")"
grep -q "\"projectPath\":\"$(dirname "$canon")\"" "$tmp/events" || fail "project path: $(cat "$tmp/events")"

out=$(curl -s -X POST "${auth[@]}" "$base/api/stop_file_watcher")
[ "$out" = null ] || fail "stop: $out"
out=$(curl -s -w ' %{http_code}' -X POST "${auth[@]}" "$base/api/stop_file_watcher")
[[ "$out" == *'No active file watcher found'* ]] || fail "second stop: $out"
echo "watcher event checks passed"
