#!/usr/bin/env bash
# The Antigravity provider from the outside: its projects (the desktop root
# and the command-line workspaces, the unknown one named "Antigravity
# CLI"), the desktop session's figures and messages, a workspace's sessions
# by the "antigravity-cli://" path, a conversation whose one message is its
# third line, timed by a SYSTEM line before it, and the search.
source "$LOREVANE_SOURCE_DIR/tests/cli/lib.sh"
BIN="$LOREVANE_BIN_DIR/lorevane-invoke"
FIXTURE="$LOREVANE_SOURCE_DIR/tests/fixtures/antigravity"

export HOME="$tmp/home"
unset ANTIGRAVITY_USER_DIR XDG_CONFIG_HOME
mkdir -p "$HOME"
cp -a "$FIXTURE/home/." "$HOME/"
jq -r 'to_entries[] | "\(.value[0]).\(.value[1]) \(.key)"' "$FIXTURE/mtimes.json" | while read -r at rel; do
  touch -m -d "@$at" "$HOME/$rel"
done
brain="$HOME/.gemini/antigravity-cli/brain"
root="$HOME/.gemini/antigravity"
# The monitor state names its session folder by an absolute path.
sed -i "s|{home}|$HOME|g" "$root/monitor-state.json"

scan=$("$BIN" scan_all_projects '{"activeProviders":["antigravity"]}')
[ "$(jq -c '[.[] | [.name, .path, .session_count]] | sort' <<<"$scan")" = \
  "[[\"Antigravity\",\"$root\",1],[\"Antigravity CLI\",\"antigravity-cli://unknown\",1],[\"heron-app\",\"antigravity-cli:///work/heron-app\",2]]" ] ||
  fail "projects: $scan"

desktop=$("$BIN" load_provider_sessions "{\"provider\":\"antigravity\",\"projectPath\":\"$root\"}")
[ "$(jq -r '.[0].summary' <<<"$desktop")" = "L (3 calls · 0 steps · in=1.2k out=5 total=2.5M)" ] ||
  fail "desktop sessions: $desktop"
s1=$("$BIN" load_provider_messages "{\"provider\":\"antigravity\",\"sessionPath\":\"$root/.token-monitor/rpc-cache/v1/s1\"}")
[ "$(jq -c '[length, .[0].timestamp, .[1].timestamp, .[0].uuid, .[1].parentUuid]' <<<"$s1")" = \
  '[6,"2025-03-01T10:00:00+02:00","2025-03-01T10:00:00+02:00","s1-1-u","s1-1-u"]' ] || fail "desktop messages: $s1"

sessions=$("$BIN" load_provider_sessions '{"provider":"antigravity","projectPath":"antigravity-cli:///work/heron-app"}')
[ "$(jq -c '[.[] | [.file_path, .summary]]' <<<"$sessions")" = \
  "[[\"$brain/c-beta\",\"Fix the heron counter\"],[\"$brain/c-alpha\",\"Heron survey\"]]" ] || fail "sessions: $sessions"

hello=$("$BIN" load_provider_messages "{\"provider\":\"antigravity\",\"sessionPath\":\"$brain/c-hello\"}")
[ "$(jq -c '[.[] | [.uuid, .timestamp, .type, .content[0].text]]' <<<"$hello")" = \
  '[["c-hello-step-2","2025-03-01T10:00:00.500+00:00","user","hi"]]' ] || fail "messages: $hello"

# Outside the data folders nothing is read: the transcript there stays unshown,
# and with no trajectory summary of "c9" the session is empty.
out=$("$BIN" load_provider_messages "{\"provider\":\"antigravity\",\"sessionPath\":\"$HOME/outside/brain/c9\"}" 2>&1) ||
  fail "outside: $out"
[ "$out" = "[]" ] || fail "a folder outside the brain was read: $out"

hits=$("$BIN" search_all_providers '{"query":"heron","activeProviders":["antigravity"],"limit":2}')
[ "$(jq -c '[.[] | .uuid + " " + .projectName]' <<<"$hits")" = '["c-alpha-step-1 heron-app","c-alpha-step-2 heron-app"]' ] ||
  fail "search: $hits"
echo "antigravity: ok"
