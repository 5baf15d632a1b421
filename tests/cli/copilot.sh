#!/usr/bin/env bash
# The Copilot session-state store from the outside: a denied tool call comes
# back inside the assistant message that made it, the uuids of events
# without ids, titles cut at 200 characters, a desktop session told by its
# workspace.yaml, and (with strace) that a scan after one workspace.yaml
# changed reads only that session's log again.
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
BIN="$LOREVANE_BIN_DIR/lorevane-invoke"
SRC="$LOREVANE_SOURCE_DIR"
pid=""
# strace waits for the server it traces, so the server is stopped first.
stop() { kill $(pgrep -P "$pid") "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true; pid=""; }
cleanup() { [ -n "$pid" ] && stop; rm -rf "$tmp"; }
trap cleanup EXIT

export HOME="$tmp/home"
unset COPILOT_CLI_HOME XDG_CONFIG_HOME
mkdir -p "$HOME"
cp -a "$SRC/tests/fixtures/copilot/home/." "$HOME/"
store="$HOME/.copilot/session-state"

messages() { "$BIN" load_provider_messages "{\"provider\":\"copilot\",\"sessionPath\":\"$1\"}"; }
out=$(messages "$store/7c1e-cli/events.jsonl")
[ "$(jq -c '[.[] | select(.type == "assistant")] | .[0].content' <<<"$out")" = \
  '[{"id":"c1","input":{"command":"grep -c heron notes.txt"},"name":"bash","type":"tool_use"},{"content":"denied","is_error":true,"tool_use_id":"c1","type":"tool_result"}]' ] ||
  fail "tool call and result: $out"
[ "$(jq -r '.[0].content[0].type' <<<"$out")" = text ] || fail "first message: $out"
[ "$(jq -c '[.[].uuid]' <<<"$(messages "$store/1a3b-three/events.jsonl")")" = '["u1","copilot-cli-assistant-2","copilot-cli-user-3"]' ] ||
  fail "uuids: $(messages "$store/1a3b-three/events.jsonl")"
err=$("$BIN" load_provider_messages "{\"provider\":\"copilot\",\"sessionPath\":\"$HOME/outside/copilot/s9/events.jsonl\"}" 2>&1) && fail "outside read"
[[ "$err" == *"Session path is outside Copilot CLI session directory: $HOME/outside/copilot/s9/events.jsonl"* ]] || fail "outside: $err"

scan=$("$BIN" scan_all_projects '{"activeProviders":["copilot"]}')
[ "$(jq -r '[.[].actual_path] | sort | join(" ")' <<<"$scan")" = "/w/app /w/lib" ] || fail "scan: $scan"
sessions() { "$BIN" load_provider_sessions "{\"provider\":\"copilot\",\"projectPath\":\"$1\"}"; }
lib=$(sessions "/w/lib")
long=$(jq -r '.[] | select(.actual_session_id == "cli-lib-long") | .summary' <<<"$lib")
[ "${#long}" = 203 ] && [[ "$long" == *"..." ]] || fail "long title: $long"
app_path=$(jq -r '.[] | select(.actual_path == "/w/app") | .path' <<<"$scan")
desk=$(sessions "$app_path" | jq -c '[.[] | select(.entrypoint == "copilot-desktop") | [.actual_session_id, .summary]]')
[ "$desk" = '[["desktop-app","Heron icon"]]' ] || fail "desktop sessions: $desk"

if command -v strace >/dev/null; then
  web="$LOREVANE_BIN_DIR/lorevane-web"
  LOREVANE_WEB_TOKEN=t0ken strace -f -qq -e trace=open,openat -o "$tmp/trace" "$web" --port 0 >"$tmp/out" 2>"$tmp/err" &
  pid=$!
  for _ in $(seq 100); do grep -q 'http://' "$tmp/out" && break; sleep 0.1; done
  url=$(grep -o 'http://[^ ]*' "$tmp/out") || fail "no start address: $(cat "$tmp/out" "$tmp/err")"
  base=${url%/\?token=*}
  curl -s -c "$tmp/jar" -o /dev/null "$base/"
  csrf=$(awk '$6 == "lrvn_csrf" {print $7}' "$tmp/jar")
  auth=(-b "$tmp/jar" -H "Authorization: Bearer t0ken" -H "X-CSRF-Token: $csrf")
  scan_web() { curl -s -X POST "${auth[@]}" --data '{"activeProviders":["copilot"]}' "$base/api/scan_all_projects"; }
  [ "$(scan_web | jq length)" = 2 ] || fail "first web scan"
  before=$(grep -c 'events.jsonl' "$tmp/trace")
  [ "$before" -ge 5 ] || fail "the first scan opened $before logs"
  mark=$(wc -l <"$tmp/trace")
  echo "# touched" >>"$store/9d2f-desktop/workspace.yaml"
  [ "$(scan_web | jq length)" = 2 ] || fail "second web scan"
  opened=$(tail -n +"$((mark + 1))" "$tmp/trace" | grep -o '"[^"]*events.jsonl"' | sort -u | tr '\n' ' ')
  [ "$opened" = "\"$store/9d2f-desktop/events.jsonl\" " ] || fail "the second scan opened: $opened"
  stop
else
  echo "copilot: strace missing, cache check skipped" >&2
fi
echo "copilot: ok"
