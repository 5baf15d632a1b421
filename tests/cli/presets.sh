#!/usr/bin/env bash
# Settings, MCP and unified presets through lorevane-invoke, on a home folder
# built here: what the answers say and what the folders hold afterwards.
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
BIN="$LOREVANE_BIN_DIR/lorevane-invoke"
export HOME="$tmp/home"
mkdir -p "$HOME"

# Runs a command that must fail; its message is left in $err.
refused() {
  set +e
  "$BIN" "$@" >"$tmp/out" 2>"$tmp/err"; local rc=$?
  set -e
  err=$(cat "$tmp/err")
  [ "$rc" = 1 ] && [ ! -s "$tmp/out" ] || fail "$1 should fail: rc=$rc out=$(cat "$tmp/out") err=$err"
}

out=$("$BIN" save_unified_preset '{"input":{"name":"n","settings":"{\"model\":\"m\",\"language\":null,\"other\":1,\"permissions\":{\"allow\":[]},\"hooks\":{},\"env\":{\"A\":\"1\"}}","mcpServers":"{\"b\":{},\"a\":{},\"B\":{}}"}}')
echo "$out" | python3 -c '
import json, sys
r = json.load(sys.stdin)
assert json.dumps(r["summary"], separators=(",", ":")) == """{"settingsCount":5,"model":"m","mcpServerCount":3,"mcpServerNames":["B","a","b"],"hasPermissions":false,"hasHooks":false,"hasEnvVars":true}""", r
assert r["createdAt"] == r["updatedAt"] and r["createdAt"].endswith("+00:00"), r
' || fail "unified save: $out"
dir="$HOME/.lorevane/unified-presets"
[ "$(stat -c %a "$dir")" = 700 ] || fail "folder mode $(stat -c %a "$dir")"
[ "$(stat -c %a "$dir"/*.json)" = 600 ] || fail "file mode $(stat -c %a "$dir"/*.json)"

refused save_preset '{"input":{"id":"a.b","name":"x","settings":"{}"}}'
[ "$err" = "Invalid preset ID 'a.b': only ASCII letters, digits, '-' and '_' are allowed" ] || fail "id: $err"
refused save_preset '{"input":{"id":"a.b","name":"x","settings":"null"}}'
case "$err" in "Invalid settings JSON: "*) ;; *) fail "settings: $err" ;; esac
refused save_unified_preset '{"input":{"id":"a_b","name":"x","settings":"{}","mcpServers":"{}"}}'
[ "$err" = "Preset ID must contain only alphanumeric characters and hyphens" ] || fail "unified id: $err"
refused save_unified_preset '{"input":{"id":"ünï-1","name":"x","settings":"{}","mcpServers":"{}"}}'
[ "$err" = "Preset not found" ] || fail "unified missing: $err"
long=$(printf 'a%.0s' $(seq 65))
refused save_unified_preset "{\"input\":{\"id\":\"$long\",\"name\":\"x\",\"settings\":\"{}\",\"mcpServers\":\"{}\"}}"
[ "$err" = "Preset ID too long (max 64 characters)" ] || fail "unified long: $err"

for name in b B a; do
  "$BIN" save_mcp_preset "{\"input\":{\"name\":\"$name\",\"servers\":\"{}\"}}" >/dev/null
done
mkdir "$HOME/.lorevane/mcp-presets/x.json"
out=$("$BIN" load_mcp_presets 2>"$tmp/err")
names=$(echo "$out" | python3 -c 'import json,sys; print(",".join(p["name"] for p in json.load(sys.stdin)))')
[ "$names" = "B,a,b" ] || fail "mcp list: $names"
[ "$(wc -l <"$tmp/err")" = 1 ] && grep -q "^Warning: Failed to read MCP preset at $HOME/.lorevane/mcp-presets/x.json: " "$tmp/err" \
  || fail "warnings: $(cat "$tmp/err")"
echo "preset checks passed"
