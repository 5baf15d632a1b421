#!/usr/bin/env bash
# The "zed" provider from the outside: without Zed it is listed, unavailable,
# at the would-be threads folder; the fixture's zstd thread loads with its
# tool call, its result folded in; an unknown thread is refused.
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
BIN="$LOREVANE_BIN_DIR/lorevane-invoke"

export HOME="$tmp/home"
unset XDG_DATA_HOME
mkdir -p "$HOME"
zed() { "$BIN" detect_providers '{}' | jq -c '.[] | select(.id == "zed")'; }
[ "$(zed | jq -r .is_available)" = false ] || fail "detection without Zed: $(zed)"
case "$(zed | jq -r .base_path)" in */zed/threads) ;; *) fail "base path: $(zed)" ;; esac

cp -a "$LOREVANE_SOURCE_DIR/tests/fixtures/zed/home/." "$HOME/"
[ "$(zed | jq -r .is_available)" = true ] || fail "detection: $(zed)"
messages=$("$BIN" load_provider_messages '{"provider":"zed","sessionPath":"zed://t1"}')
# The results message t1-1-tr is folded into the call's message by the load.
[ "$(jq -c '[.[].uuid]' <<<"$messages")" = '["t1-0","t1-1","t1-2"]' ] || fail "messages: $messages"
[ "$(jq -c '.[1].content | map(.type)' <<<"$messages")" = '["thinking","text","tool_use","tool_result"]' ] ||
  fail "the call's blocks: $messages"
[ "$(jq -r '.[1].content[2].name' <<<"$messages")" = read_file ] || fail "tool use: $messages"
rc=0
"$BIN" load_provider_messages '{"provider":"zed","sessionPath":"zed://nope"}' >"$tmp/out" 2>"$tmp/err" || rc=$?
[ "$rc" = 1 ] && grep -q '^Thread not found: ' "$tmp/err" || fail "unknown thread: rc=$rc $(cat "$tmp/err")"
echo "zed: ok"
