#!/usr/bin/env bash
# The "kimi" provider over both of its stores from the outside: one scan
# lists the Kimi CLI and the Kimi Code projects (Kimi CLI first on equal
# times), session lists go by the project path's scheme, and a message load
# and a search reach each store.
set -euo pipefail
BIN="$LOREVANE_BIN_DIR/lorevane-invoke"
SRC="$LOREVANE_SOURCE_DIR"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

export HOME="$tmp/home"
unset KIMI_SHARE_DIR KIMI_HOME KIMI_CODE_HOME
mkdir -p "$HOME"
for id in kimi kimi-code; do
  cp -a "$SRC/tests/fixtures/$id/home/." "$HOME/"
  times="$SRC/tests/fixtures/$id/mtimes.json"
  [ -f "$times" ] || continue
  jq -r 'to_entries[] | "\(.value[0]).\(.value[1]) \(.key)"' "$times" | while read -r at rel; do
    touch -m -d "@$at" "$HOME/$rel"
  done
done
cli="$(realpath "$HOME/.kimi")/sessions"
code="$(realpath "$HOME/.kimi-code")/sessions"

scan=$("$BIN" scan_all_projects '{"activeProviders":["kimi"]}')
[ "$(jq -r '[.[].provider] | unique | join(",")' <<<"$scan")" = kimi ] || fail "providers: $scan"
[ "$(jq -r '.[0].path, .[1].path' <<<"$scan")" = "kimi://$cli/3f9a
kimi-code://$code/wd_app" ] || fail "order on equal times: $(jq -c '[.[] | [.path, .last_modified]]' <<<"$scan")"
[ "$(jq -r '.[0].last_modified == .[1].last_modified' <<<"$scan")" = true ] || fail "the fixtures no longer tie"

sessions() { "$BIN" load_provider_sessions "{\"provider\":\"kimi\",\"projectPath\":\"$1\"}" | jq -c '[.[].file_path]'; }
[ "$(sessions "kimi-code://$code/wd_app")" = "[\"$code/wd_app/session_b\",\"$code/wd_app/session_a\"]" ] ||
  fail "Kimi Code sessions: $(sessions "kimi-code://$code/wd_app")"
[ "$(sessions "kimi://$cli/3f9a")" = "[\"$cli/3f9a/s1\",\"$cli/3f9a/s2\"]" ] || fail "Kimi CLI sessions: $(sessions "kimi://$cli/3f9a")"
[ "$(sessions "$cli/3f9a")" = "$(sessions "kimi://$cli/3f9a")" ] || fail "the bare folder lists otherwise"

messages() { "$BIN" load_provider_messages "{\"provider\":\"kimi\",\"sessionPath\":\"$1\"}"; }
[ "$(messages "$cli/3f9a/s1" | jq -c '[.[].type]')" = '["user","assistant","tool","assistant"]' ] ||
  fail "Kimi CLI messages: $(messages "$cli/3f9a/s1")"
[ "$(messages "$code/wd_app/session_a" | jq -r '.[0].sessionId')" = session_a ] || fail "Kimi Code messages"

hits=$("$BIN" search_all_providers '{"query":"otter","activeProviders":["kimi"],"limit":3}')
[ "$(jq -c '[.[] | .provider + " " + .projectName]' <<<"$hits")" = '["kimi kimi-app","kimi kimi-app","kimi kimi-app"]' ] ||
  fail "search: $hits"
echo "kimi: ok"
