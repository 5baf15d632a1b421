#!/usr/bin/env bash
# The "cline" provider from the outside: the extension folder in VS Code's
# global storage gives one project per workspace, labelled by extension and
# editor; a task loads by its virtual path, numbered by its entries; the
# search names each hit's project; a bad task id is refused. The
# command-line client's sessions, found through CLINE_DIR, join the same
# lists under "cline://sdk:" paths.
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
BIN="$LOREVANE_BIN_DIR/lorevane-invoke"
SRC="$LOREVANE_SOURCE_DIR"

export HOME="$tmp/home"
unset XDG_CONFIG_HOME CLINE_SESSION_DATA_DIR CLINE_DATA_DIR CLINE_DIR
mkdir -p "$HOME"
cp -a "$SRC/tests/fixtures/cline/home/." "$HOME/"
ext="$HOME/.config/Code/User/globalStorage/cline.quorel-dev"
export CLINE_DIR="$HOME/.cline"

scan=$("$BIN" scan_all_projects '{"activeProviders":["cline"]}')
[ "$(jq -c '[.[] | [.name, .custom_directory_label]] | sort' <<<"$scan")" = \
  '[["a","Cline (VS Code)"],["app","Cline"],["b","Cline (VS Code)"],["unknown","Cline (VS Code)"]]' ] ||
  fail "scan: $scan"
[ "$(jq -c '.[] | select(.name == "app") | [.path, .message_count]' <<<"$scan")" = '["cline://sdk:/w/app",3]' ] ||
  fail "command-line project: $scan"
[ "$(jq -r '.[] | select(.name == "a") | .path, .message_count' <<<"$scan")" = "cline://$ext:/w/a
2" ] || fail "project a: $scan"

sessions=$("$BIN" load_provider_sessions "{\"provider\":\"cline\",\"projectPath\":\"cline://$ext:/w/a\"}")
[ "$(jq -c '[.[] | [.file_path, .summary]]' <<<"$sessions")" = "[[\"cline://$ext:t1\",\"Greet me\"]]" ] ||
  fail "sessions: $sessions"

messages() { "$BIN" load_provider_messages "{\"provider\":\"cline\",\"sessionPath\":\"$1\"}"; }
[ "$(messages "cline://$ext:t1" | jq -c '[.[] | [.uuid, .type]]')" = '[["cline-2","assistant"],["cline-3","user"]]' ] ||
  fail "messages: $(messages "cline://$ext:t1")"
out=$(messages "cline://$ext:.." 2>&1) && fail "task id .. loaded: $out"
grep -qF 'Invalid task ID: ..' <<<"$out" || fail "task id ..: $out"

sdk=$("$BIN" load_provider_sessions '{"provider":"cline","projectPath":"cline://sdk:/w/app"}')
[ "$(jq -c '[.[] | [.file_path, .summary, .message_count]]' <<<"$sdk")" = '[["cline://sdk:s1","hello",3]]' ] ||
  fail "command-line sessions: $sdk"
[ "$(messages "cline://sdk:s1" | jq -c '[.[] | [.uuid, .usage.input_tokens, .costUSD, .timestamp]]')" = \
  '[["s1-0",null,null,"2025-01-01T00:00:00Z"],["s1-2",5,0.5,"2025-01-01T00:00:00Z"]]' ] ||
  fail "command-line messages: $(messages "cline://sdk:s1")"
out=$(messages "cline://sdk:a.b" 2>&1) && fail "session id a.b loaded: $out"
grep -qF 'Invalid Cline session id: a.b' <<<"$out" || fail "session id a.b: $out"

hits=$("$BIN" search_all_providers '{"query":"HI","activeProviders":["cline"]}')
[ "$(jq -c '[.[] | [.uuid, .projectName]]' <<<"$hits")" = '[["cline-2","a"]]' ] || fail "search: $hits"
echo "cline: ok"
