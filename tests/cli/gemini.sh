#!/usr/bin/env bash
# The "gemini" provider from the outside: a session path that names a
# project folder, or a file in a sibling of tmp, is refused in the reader's
# words; a search stops at its limit inside one chat and names each hit's
# project by its hash folder; a GEMINI_HOME that names a file leaves the
# base folder at ~/.gemini.
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
BIN="$LOREVANE_BIN_DIR/lorevane-invoke"

export HOME="$tmp/home"
unset GEMINI_HOME
mkdir -p "$HOME"
cp -a "$LOREVANE_SOURCE_DIR/tests/fixtures/gemini/home/." "$HOME/"
app=5d41402abc4b2a76
# One project only, so the first chat read holds all three hits.
rm -rf "$HOME/.gemini/tmp/7c6a180b36896a0a"

refused() { # session path, the error wanted
  local rc=0
  "$BIN" load_provider_messages "{\"provider\":\"gemini\",\"sessionPath\":\"$1\"}" >"$tmp/out" 2>"$tmp/err" || rc=$?
  [ "$rc" = 1 ] && [ "$(cat "$tmp/err")" = "$2" ] || fail "$1: rc=$rc $(cat "$tmp/err")"
}
refused "$HOME/.gemini/tmp/$app" "Session file not found: $HOME/.gemini/tmp/$app"
refused "$HOME/.gemini/tmpx/session-out.json" "Path is outside Gemini data directory"

messages=$("$BIN" load_provider_messages \
  "{\"provider\":\"gemini\",\"sessionPath\":\"$HOME/.gemini/tmp/$app/chats/session-2025-03-01T09-00-a1.json\"}")
[ "$(jq -c '[.[].type]' <<<"$messages")" = '["user","assistant","system"]' ] || fail "messages: $messages"

hits=$("$BIN" search_all_providers '{"query":"SHELL","activeProviders":["gemini"],"limit":2}')
[ "$(jq -c '[.[] | .provider + " " + .projectName]' <<<"$hits")" = "[\"gemini $app\",\"gemini $app\"]" ] ||
  fail "search: $hits"

gemini() { "$BIN" detect_providers '{}' | jq -c '.[] | select(.id == "gemini")'; }
touch "$tmp/not-a-folder"
[ "$(GEMINI_HOME="$tmp/not-a-folder" gemini | jq -r .base_path)" = "$HOME/.gemini" ] ||
  fail "a file as GEMINI_HOME: $(GEMINI_HOME="$tmp/not-a-folder" gemini)"
[ "$(gemini | jq -r .is_available)" = true ] || fail "detection: $(gemini)"
echo "gemini: ok"
