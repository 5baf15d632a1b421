#!/usr/bin/env bash
# One Copilot project over its three sources, from the outside: the CLI,
# desktop and VS Code sessions of /w/app come back as one row whose path
# carries them, load through that path or the plain folder, and the search
# keeps to its limit however many hits each source has.
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
BIN="$LOREVANE_BIN_DIR/lorevane-invoke"
export HOME="$tmp/home"
unset COPILOT_CLI_HOME XDG_CONFIG_HOME
mkdir -p "$HOME"
cp -a "$LOREVANE_SOURCE_DIR/tests/fixtures/copilot/home/." "$HOME/"

scan=$("$BIN" scan_all_projects '{"activeProviders":["copilot"]}')
app=$(jq -c '[.[] | select(.actual_path == "/w/app")]' <<<"$scan")
[ "$(jq -c '[.[] | [.name, .session_count, .provider]]' <<<"$app")" = '[["app",3,"copilot"]]' ] || fail "merged row: $scan"
path=$(jq -r '.[0].path' <<<"$app")
[[ "$path" =~ ^copilot://[A-Za-z0-9_-]+$ ]] || fail "merged path: $path"

sessions() { "$BIN" load_provider_sessions "$(jq -nc --arg p "$1" '{provider: "copilot", projectPath: $p}')"; }
entrypoints() { sessions "$1" | jq -c '[.[].entrypoint]'; }
three='["copilot-cli","copilot-desktop","copilot-vscode"]'
[ "$(entrypoints "$path")" = "$three" ] || fail "sessions of the merged path: $(sessions "$path")"
last=${path: -1}
[ "$last" = A ] && other=B || other=A
[ "$(sessions "${path%?}$other")" = '[]' ] || fail "a changed path: $(sessions "${path%?}$other")"
[ "$(entrypoints "file:///w/app/")" = "$three" ] || fail "the folder's file URI: $(sessions "file:///w/app/")"

# Each session opens by its row's file path through the same provider.
while read -r file; do
  n=$("$BIN" load_provider_messages "$(jq -nc --arg p "$file" '{provider: "copilot", sessionPath: $p}')" | jq length)
  [ "$n" -gt 0 ] || fail "no messages in $file"
done < <(sessions "$path" | jq -r '.[].file_path')

search() { "$BIN" search_all_providers "{\"query\":\"heron\",\"activeProviders\":[\"copilot\"],\"limit\":$1}"; }
[ "$(search 2 | jq length)" = 2 ] || fail "limit 2: $(search 2)"
[ "$(search 100 | jq '[.[].provider] | unique')" = '[
  "copilot"
]' ] || fail "providers of the hits"
[ "$(search 100 | jq length)" = 8 ] || fail "all hits: $(search 100 | jq length)"
echo "copilot_merged: ok"
