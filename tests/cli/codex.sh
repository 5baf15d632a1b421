#!/usr/bin/env bash
# The Codex reader from the outside, on its fixture store: detection, the
# project scan (a compressed twin counted once, a rollout without a folder
# in "unknown"), a session's messages with token deltas and a folded tool
# result, and a path outside the session folders refused.
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
BIN="$LOREVANE_BIN_DIR/lorevane-invoke"

export HOME="$tmp/home"
unset CODEX_HOME
cp -a "$LOREVANE_SOURCE_DIR/tests/fixtures/codex/home" "$HOME"
jq -r 'to_entries[] | "\(.value[0]) \(.key)"' "$LOREVANE_SOURCE_DIR/tests/fixtures/codex/mtimes.json" |
  while read -r secs rel; do touch -d "@$secs" "$HOME/$rel"; done

codex() { "$BIN" detect_providers '{}' | jq -c '.[] | select(.id == "codex")'; }
[ "$(codex)" = "{\"id\":\"codex\",\"display_name\":\"Codex CLI\",\"base_path\":\"$HOME/.codex\",\"is_available\":true}" ] \
  || fail "detect: $(codex)"

scan=$("$BIN" scan_all_projects '{"activeProviders":["codex"]}')
[ "$(jq -c '[.[] | [.path, .name, .session_count, .provider]]' <<<"$scan")" = \
  '[["codex://unknown","unknown",1,"codex"],["codex:///work/app","app",2,"codex"]]' ] || fail "scan: $scan"

live=$(find "$HOME/.codex/sessions/2025/03/01" -name '*.jsonl')
out=$("$BIN" load_provider_messages "{\"provider\":\"codex\",\"sessionPath\":\"$live\"}")
[ "$(jq -c '[.[].type]' <<<"$out")" = '["user","assistant","assistant"]' ] || fail "messages: $out"
[ "$(jq -c '.[1].content | map(.type)' <<<"$out")" = '["tool_use","tool_result"]' ] || fail "not folded: $out"
[ "$(jq -c '.[1].content[1].content' <<<"$out")" = '"README.md"' ] || fail "output: $out"
[ "$(jq -c '.[2].usage | [.input_tokens, .cache_read_input_tokens, .output_tokens]' <<<"$out")" = '[700,300,50]' ] \
  || fail "usage: $out"

outside=$(find "$HOME/outside/codex" -name '*.jsonl')
if err=$("$BIN" load_provider_messages "{\"provider\":\"codex\",\"sessionPath\":\"$outside\"}" 2>&1); then
  fail "outside accepted: $err"
fi
[[ "$err" == *"Session path is outside Codex session directories: $outside"* ]] || fail "outside: $err"

# A base without either session folder: present, not available, nothing scanned.
rm -rf "$HOME/.codex/sessions" "$HOME/.codex/archived_sessions"
[ "$(codex | jq .is_available)" = false ] || fail "empty base: $(codex)"
[ "$("$BIN" scan_all_projects '{"activeProviders":["codex"]}')" = '[]' ] || fail "empty base scan"
