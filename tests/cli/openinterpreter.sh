#!/usr/bin/env bash
# The Open Interpreter reader from the outside, on its fixture store:
# detection, the projects its Codex-format rollouts group into (a compressed
# twin counted once, a rollout without a folder in "unknown"), a project's
# sessions by either path form, messages labelled as its own, the search,
# and the checks of a session path under a padded INTERPRETER_HOME.
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
BIN="$LOREVANE_BIN_DIR/lorevane-invoke"

export HOME="$tmp/home"
unset INTERPRETER_HOME
cp -a "$LOREVANE_SOURCE_DIR/tests/fixtures/openinterpreter/home" "$HOME"
jq -r 'to_entries[] | "\(.value[0]) \(.key)"' "$LOREVANE_SOURCE_DIR/tests/fixtures/openinterpreter/mtimes.json" |
  while read -r secs rel; do touch -d "@$secs" "$HOME/$rel"; done
base="$HOME/.openinterpreter"

oi() { "$BIN" detect_providers '{}' | jq -c '.[] | select(.id == "openinterpreter")'; }
[ "$(oi)" = "{\"id\":\"openinterpreter\",\"display_name\":\"Open Interpreter\",\"base_path\":\"$base\",\"is_available\":true}" ] \
  || fail "detect: $(oi)"

scan=$("$BIN" scan_all_projects '{"activeProviders":["openinterpreter"]}')
[ "$(jq -c '[.[] | [.path, .name, .session_count, .provider, has("storage_type")]]' <<<"$scan")" = \
  '[["openinterpreter://unknown","unknown",1,"openinterpreter",false],["openinterpreter:///work/app","app",2,"openinterpreter",false]]' ] \
  || fail "scan: $scan"

sessions() { "$BIN" load_provider_sessions "{\"provider\":\"openinterpreter\",\"projectPath\":\"$1\"}" |
  jq -c '[.[] | [.summary, .message_count, .provider]]'; }
want='[["Light the lantern",4,"openinterpreter"],["Where is the lantern oil?",4,"openinterpreter"]]'
[ "$(sessions openinterpreter:///work/app)" = "$want" ] || fail "sessions: $(sessions openinterpreter:///work/app)"
[ "$(sessions /work/app)" = "$want" ] || fail "sessions by the bare folder: $(sessions /work/app)"

live=$(find "$base/sessions/2025/03/01" -name '*.jsonl')
out=$("$BIN" load_provider_messages "{\"provider\":\"openinterpreter\",\"sessionPath\":\"$live\"}")
[ "$(jq -c '[.[] | [.type, .provider]]' <<<"$out")" = \
  '[["user","openinterpreter"],["assistant","openinterpreter"],["assistant","openinterpreter"]]' ] || fail "messages: $out"
[ "$(jq -c '.[1].content | map(.type)' <<<"$out")" = '["tool_use","tool_result"]' ] || fail "not folded: $out"

hits=$("$BIN" search_all_providers '{"query":"lantern","activeProviders":["openinterpreter"]}')
[ "$(jq -c '[.[] | .provider] | unique' <<<"$hits")" = '["openinterpreter"]' ] || fail "search: $hits"
[ "$(jq 'length' <<<"$hits")" = 3 ] || fail "search count: $hits"

refused() {  # path, expected error
  local err
  if err=$("$BIN" load_provider_messages "{\"provider\":\"openinterpreter\",\"sessionPath\":\"$1\"}" 2>&1); then
    fail "accepted: $1: $err"
  fi
  [[ "$err" == *"$2"* ]] || fail "$1: $err"
}
outside=$(find "$HOME/outside/openinterpreter" -name '*.jsonl')
refused "$outside" "Session path is outside Open Interpreter session directories: $outside"

# The variable padded with spaces still names the store; a file there that
# is no rollout by its name is refused as such.
export INTERPRETER_HOME="  $base  "
[ "$(oi | jq -r .base_path)" = "$base" ] || fail "padded variable: $(oi)"
refused "$base/sessions/notes.jsonl" "Not an Open Interpreter rollout file: $base/sessions/notes.jsonl"

# A variable naming nothing leaves no store, though the home folder's exists.
export INTERPRETER_HOME="$tmp/nowhere"
[ -z "$(oi)" ] || fail "variable naming nothing: $(oi)"
refused "$live" "Open Interpreter session directories not found"
echo "openinterpreter: ok"
