#!/usr/bin/env bash
# The commands over all providers from the outside: detection on an empty
# home, the project scan with an extra folder, a session's messages with a
# tool result folded into its call, and a page counted from the newest end.
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
BIN="$LOREVANE_BIN_DIR/lorevane-invoke"

export HOME="$tmp/home"
unset QUOREL_CONFIG_DIR
mkdir -p "$HOME"

primary() { "$BIN" detect_providers '{}' | jq -c '.[] | select(.id == "quorel")'; }
[ "$(primary)" = "{\"id\":\"quorel\",\"display_name\":\"Quorel Code\",\"base_path\":\"$HOME/.quorel\",\"is_available\":false}" ] \
  || fail "empty home: $(primary)"
[ "$("$BIN" detect_providers '{}' | jq -r '.[0].id')" = quorel ] || fail "quorel is not listed first"
proj="$HOME/.quorel/projects/-w-app"
mkdir -p "$proj"
[ "$(primary | jq .is_available)" = true ] || fail "projects folder present: $(primary)"

line() { # type uuid content-json
  printf '{"type":"%s","uuid":"%s","sessionId":"s1","timestamp":"2025-01-01T00:00:%02d.000Z","message":{"role":"%s","content":%s}}\n' \
    "$1" "$2" "${4:-0}" "$1" "$3"
}
{
  line assistant call '[{"type":"tool_use","id":"t1","name":"Read","input":{}}]'
  line user result '[{"type":"tool_result","tool_use_id":"t1","content":"ok"}]'
} >"$proj/tools.jsonl"
for i in $(seq 0 9); do line user "m$i" '"hi"' "$i"; done >"$proj/ten.jsonl"

out=$("$BIN" load_provider_messages "{\"provider\":\"quorel\",\"sessionPath\":\"$proj/tools.jsonl\"}")
[ "$(jq -c '[.[].uuid]' <<<"$out")" = '["call"]' ] || fail "tool result line kept: $(jq -c '[.[].uuid]' <<<"$out")"
[ "$(jq -c '.[0].content | map(.type)' <<<"$out")" = '["tool_use","tool_result"]' ] || fail "not folded: $out"
[ "$(jq -r '.[0].provider' <<<"$out")" = quorel ] || fail "provider: $out"

page=$("$BIN" load_provider_messages_paginated "{\"provider\":\"quorel\",\"sessionPath\":\"$proj/ten.jsonl\",\"offset\":0,\"limit\":3}")
[ "$(jq -c '[.messages[].uuid]' <<<"$page")" = '["m7","m8","m9"]' ] || fail "page: $page"
[[ "$page" == *'],"total_count":10,"has_more":true,"next_offset":3}' ]] || fail "page tail: ${page: -60}"
[ "$("$BIN" get_provider_message_offset "{\"provider\":\"quorel\",\"sessionPath\":\"$proj/ten.jsonl\",\"messageUuid\":\"m5\"}")" = 4 ] \
  || fail "offset of m5"

[ "$("$BIN" get_provider_message_offset "{\"provider\":\"quorel\",\"sessionPath\":\"$proj/ten.jsonl\",\"messageUuid\":\"nope\"}")" = null ] \
  || fail "offset of an unknown uuid"
by_path() { "$BIN" load_provider_session_by_path "{\"provider\":\"quorel\",\"projectPath\":\"$proj\",\"filePath\":\"$proj/$1\"}"; }
[ "$(by_path ten.jsonl | jq -r '.provider + " " + (.message_count | tostring)')" = "quorel 10" ] || fail "by path: $(by_path ten.jsonl)"
[ "$(by_path missing.jsonl)" = null ] || fail "missing file by path: $(by_path missing.jsonl)"

# An extra folder reached through a link: its rows carry the label and the
# folder the check resolved.
mkdir -p "$tmp/real/extra/projects/-w-other"
line user x '"hello"' >"$tmp/real/extra/projects/-w-other/a.jsonl"
ln -s "$tmp/real" "$tmp/via"
scan=$("$BIN" scan_all_projects "{\"customQuorelPaths\":[{\"path\":\"$tmp/via/extra\",\"label\":\"Work\"},[\"relative\",null]]}" 2>"$tmp/err")
[ "$(jq -c '[.[] | [.provider, .custom_directory_label]] | sort' <<<"$scan")" = '[["quorel",null],["quorel","Work"]]' ] \
  || fail "scan sources: $scan"
[ "$(jq -r '.[] | select(.custom_directory_label == "Work") | .path' <<<"$scan")" = "$(realpath "$tmp/real/extra")/projects/-w-other" ] \
  || fail "extra folder scanned as sent: $scan"
grep -q 'Skipping invalid custom Quorel path: Custom path must be absolute: relative' "$tmp/err" || fail "no warning: $(cat "$tmp/err")"
[ "$("$BIN" scan_all_projects '{"activeProviders":[]}')" = '[]' ] || fail "empty active list scanned something"

expect_error load_provider_sessions '{"provider":"foo","projectPath":"/p"}' "Unknown provider: foo"
expect_error load_provider_sessions_page '{"provider":"Quorel","projectPath":"/p"}' "Unknown provider: Quorel"
expect_error load_provider_session_by_path '{"provider":"foo","projectPath":"/p","filePath":"/p/a.jsonl"}' \
  "Single-session lookup is not supported for provider: foo"
expect_error load_provider_messages '{"provider":"foo","sessionPath":"/s"}' "Unknown provider: foo"
expect_error load_provider_messages_paginated "{\"provider\":\"quorel\",\"sessionPath\":\"$proj/ten.jsonl\",\"limit\":-1}" \
  "invalid args \`limit\` for command \`load_provider_messages_paginated\`: invalid value: integer \`-1\`, expected u64"

n=$("$BIN" load_provider_sessions_page "{\"provider\":\"quorel\",\"projectPath\":\"$proj\",\"limit\":0}" | jq '.sessions | length')
[ "$n" = 1 ] || fail "limit 0 gave $n rows"

[ "$("$BIN" detect_wsl_distros '{}')" = '[]' ] || fail "WSL distributions on Linux"
[ "$("$BIN" is_wsl_available '{}')" = false ] || fail "WSL available on Linux"
echo "multi_provider: ok"
