#!/usr/bin/env bash
# The assistant's settings files, MCP sources and the file commands through
# lorevane-invoke, on a home folder built here.
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
BIN="$LOREVANE_BIN_DIR/lorevane-invoke"
tmp=$(cd "$tmp" && pwd -P)
export HOME="$tmp/home"
unset QUOREL_CONFIG_DIR
mkdir -p "$HOME"

# Runs a command that must fail; its message is left in $err.
refused() {
  set +e
  "$BIN" "$@" >"$tmp/out" 2>"$tmp/err"; local rc=$?
  set -e
  err=$(cat "$tmp/err")
  [ "$rc" = 1 ] && [ ! -s "$tmp/out" ] || fail "$1 should fail: rc=$rc out=$(cat "$tmp/out") err=$err"
}

refused save_settings '{"scope":"managed","content":"x"}'
[ "$err" = "Cannot modify managed settings (read-only)" ] || fail "managed: $err"
refused get_settings_by_scope '{"scope":"User"}'
[ "$err" = "Invalid scope: User" ] || fail "scope: $err"

out=$("$BIN" save_settings '{"scope":"user","content":"[1, 2]"}')
[ "$out" = null ] || fail "save answered $out"
printf '[1, 2]' | cmp -s - "$HOME/.quorel/settings.json" || fail "file holds $(cat "$HOME/.quorel/settings.json")"
[ "$(ls -A "$HOME/.quorel")" = settings.json ] || fail "left behind: $(ls -A "$HOME/.quorel")"
out=$("$BIN" get_all_settings '{"projectPath":"repo"}')
[ "$out" = '{"user":"[1, 2]","project":null,"local":null,"managed":null}' ] || fail "all settings: $out"

# Project scopes write only into the working folder of a scanned project.
mkdir -p "$HOME/.quorel/projects/p" "$tmp/repo"
printf '{"type":"user","cwd":"%s"}\n' "$tmp/repo" >"$HOME/.quorel/projects/p/s1.jsonl"
refused save_settings "{\"scope\":\"local\",\"content\":\"{}\",\"projectPath\":\"$tmp/elsewhere\"}"
[ "$err" = "Project path is not a known project: $tmp/elsewhere" ] || fail "unknown project: $err"
[ ! -e "$tmp/elsewhere" ] || fail "unknown project folder was created"
"$BIN" save_settings "{\"scope\":\"local\",\"content\":\"{\\\"a\\\": 1}\",\"projectPath\":\"$tmp/repo\"}" >/dev/null
printf '{"a": 1}' | cmp -s - "$tmp/repo/.quorel/settings.local.json" || fail "local scope not written"

# A byte-order mark makes a source unreadable for the listing.
printf '\xef\xbb\xbf{"mcpServers":{"a":{"command":"x"}}}' >"$HOME/.quorel/.mcp.json"
out=$("$BIN" get_all_mcp_servers '{}')
echo "$out" | python3 -c 'import json,sys; d=json.load(sys.stdin); assert d["userMcpFile"] is None, d' \
  || fail "listing with a mark: $out"

# A save into ~/.quorel.json keeps every other member, sorted, and big integers exact.
printf '{"n":9007199254740993,"b":1,"a":{"y":1,"x":2}}' >"$HOME/.quorel.json"
"$BIN" save_mcp_servers '{"source":"user_quorel_json","servers":"{\"s\":{\"command\":\"c\"}}"}' >/dev/null
printf '{\n  "a": {\n    "x": 2,\n    "y": 1\n  },\n  "b": 1,\n  "mcpServers": {\n    "s": {\n      "command": "c"\n    }\n  },\n  "n": 9007199254740993\n}' \
  | cmp -s - "$HOME/.quorel.json" || fail "quorel.json: $(cat "$HOME/.quorel.json")"
"$BIN" save_mcp_servers "{\"source\":\"local_quorel_json\",\"servers\":\"{}\",\"projectPath\":\"$tmp/repo\"}" >/dev/null
out=$("$BIN" get_quorel_json_config "{\"projectPath\":\"$tmp/repo\"}")
echo "$out" | python3 -c 'import json,sys; d=json.load(sys.stdin); assert d["projectSettings"] == {"mcpServers": {}}, d' \
  || fail "project entry: $out"

# Files that hold keys and tokens keep their mode through a save, and a new
# one is the user's alone.
chmod 600 "$HOME/.quorel/settings.json" "$HOME/.quorel.json" "$HOME/.quorel/.mcp.json"
"$BIN" save_settings '{"scope":"user","content":"{\"model\":\"m\"}"}' >/dev/null
[ "$(stat -c %a "$HOME/.quorel/settings.json")" = 600 ] || fail "save_settings: $(stat -c %a "$HOME/.quorel/settings.json")"
for source in user_settings user_quorel_json user_mcp; do
  "$BIN" save_mcp_servers "{\"source\":\"$source\",\"servers\":\"{}\"}" >/dev/null
done
for f in "$HOME/.quorel/settings.json" "$HOME/.quorel.json" "$HOME/.quorel/.mcp.json"; do
  [ "$(stat -c %a "$f")" = 600 ] || fail "save_mcp_servers left $f $(stat -c %a "$f")"
done
chmod 640 "$tmp/repo/.quorel/settings.local.json"
"$BIN" save_settings "{\"scope\":\"local\",\"content\":\"{}\",\"projectPath\":\"$tmp/repo\"}" >/dev/null
"$BIN" save_mcp_servers "{\"source\":\"project_mcp\",\"servers\":\"{}\",\"projectPath\":\"$tmp/repo\"}" >/dev/null
[ "$(stat -c %a "$tmp/repo/.quorel/settings.local.json")" = 640 ] || fail "local scope mode changed"
[ "$(stat -c %a "$tmp/repo/.mcp.json")" = 600 ] || fail "new project MCP file: $(stat -c %a "$tmp/repo/.mcp.json")"

# No dialog answers here, so the file commands refuse every path.
refused write_text_file "{\"path\":\"$tmp/export.md\",\"content\":\"x\"}"
[ "$err" = "Path was not chosen in a file dialog: $tmp/export.md" ] || fail "write_text_file: $err"
refused save_screenshot "{\"path\":\"$tmp/capture.png\",\"data\":\"YQ==\"}"
refused read_text_file "{\"path\":\"$HOME/.quorel.json\"}"
[ ! -e "$tmp/export.md" ] && [ ! -e "$tmp/capture.png" ] || fail "a file command wrote"
echo "quorel settings checks passed"
