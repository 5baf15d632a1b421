#!/usr/bin/env bash
# search_messages from the outside: the date-range refusal, and, traced with
# strace inside one lorevane-web process, that a repeated search screens no
# session file again (it opens a file only to read back the lines of the
# hits it returns) while touching one file makes the next search screen
# only it.
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
INVOKE="$LOREVANE_BIN_DIR/lorevane-invoke"
WEB="$LOREVANE_BIN_DIR/lorevane-web"
pid=""
cleanup() {
  # The server's own pid: strace then ends with its tracee.
  [ -f "$tmp/web.pid" ] && kill "$(cat "$tmp/web.pid")" 2>/dev/null
  [ -n "$pid" ] && wait "$pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

projects="$tmp/home/.quorel/projects"
mkdir -p "$projects/-home-u-a" "$projects/-home-u-b"
for f in "$projects/-home-u-a/one.jsonl" "$projects/-home-u-b/two.jsonl"; do
  printf '{"type":"user","uuid":"%s","sessionId":"s","timestamp":"2025-01-01T00:00:00Z","message":{"role":"user","content":"find the Wombat"}}\n' \
    "$(basename "$f" .jsonl)" >"$f"
done
one="$projects/-home-u-a/one.jsonl"
two="$projects/-home-u-b/two.jsonl"
export HOME="$tmp/home"

set +e
"$INVOKE" search_messages "{\"quorelPath\":\"$HOME/.quorel\",\"query\":\"x\",\"filters\":{\"dateRange\":[\"a\",\"b\"]}}" \
  >"$tmp/out" 2>"$tmp/err"; rc=$?
set -e
[ "$rc" = 1 ] || fail "dateRange exit $rc"
[ "$(cat "$tmp/err")" = "Invalid dateRange start: a (expected RFC3339 datetime)" ] || fail "dateRange: $(cat "$tmp/err")"

out=$("$INVOKE" search_messages "{\"quorelPath\":\"\",\"query\":\"wombat\",\"filters\":null}")
[ "$(jq -r '[.[].uuid] | sort | join(",")' <<<"$out")" = "one,two" ] || fail "hits: $out"

# Across providers: a user text, an assistant text and a tool input for the
# same query, ranked in that order although their times run the other way.
zoo="$projects/-home-u-zoo/s.jsonl"
mkdir -p "$(dirname "$zoo")"
cat >"$zoo" <<'JSONL'
{"type":"user","uuid":"user-text","sessionId":"z","timestamp":"2025-01-01T00:00:00Z","message":{"role":"user","content":"where is the QUAGGA"}}
{"type":"assistant","uuid":"assistant-text","sessionId":"z","timestamp":"2025-01-02T00:00:00Z","message":{"role":"assistant","content":[{"type":"text","text":"a quagga"}]}}
{"type":"assistant","uuid":"tool-input","sessionId":"z","timestamp":"2025-01-03T00:00:00Z","message":{"role":"assistant","content":[{"type":"tool_use","id":"t","name":"Grep","input":{"pattern":"quagga"}}]}}
JSONL
out=$("$INVOKE" search_all_providers '{"query":"Quagga","activeProviders":["quorel"]}')
[ "$(jq -c '[.[] | [.uuid, .provider, .projectName]]' <<<"$out")" = \
  '[["user-text","quorel","-home-u-zoo"],["assistant-text","quorel","-home-u-zoo"],["tool-input","quorel","-home-u-zoo"]]' ] ||
  fail "search_all_providers: $out"
rm -r "$(dirname "$zoo")"

if ! strace -f -e trace=openat -o /dev/null true 2>/dev/null; then
  echo "SKIP: strace cannot trace here (ptrace refused)"
  exit 0
fi

strace -f -qq -e trace=openat,open -o "$tmp/trace" \
  env LOREVANE_WEB_TOKEN=search-token WEB="$WEB" PIDFILE="$tmp/web.pid" \
  sh -c 'echo $$ >"$PIDFILE"; exec "$WEB" --port 0' >"$tmp/web.out" 2>"$tmp/web.err" &
pid=$!
for _ in $(seq 100); do grep -q 'http://' "$tmp/web.out" 2>/dev/null && break; sleep 0.1; done
url=$(grep -o 'http://[^ ]*' "$tmp/web.out") || fail "no start address: $(cat "$tmp/web.out" "$tmp/web.err")"
base=${url%/\?token=*}
curl -s -c "$tmp/jar" -o /dev/null "$base/"
csrf=$(awk '$6 == "lrvn_csrf" {print $7}' "$tmp/jar")
search() {
  curl -s -X POST -b "$tmp/jar" -H "Authorization: Bearer search-token" -H "X-CSRF-Token: $csrf" \
    -H 'Content-Type: application/json' -d '{"quorelPath":"","query":"WOMBAT","filters":null}' "$base/api/search_messages"
}
# Opens of a file in the trace so far, by its path or by its name in an
# open folder (a first search opens each file where the walk finds it);
# strace writes each call as it ends.
opens() { grep -c -e "open[a-z]*(.*\"$1\"" -e "openat([0-9]*, \"$(basename "$1")\"" "$tmp/trace" || true; }

# Each file holds one returned hit: screened once, then read back once. A
# file whose bytes the walk does not find in memory at once (a page still
# locked by its write-back, say) is opened once more: screened after the
# walk.
out=$(search)
[ "$(jq length <<<"$out")" = 2 ] || fail "first search: $out"
first_one=$(opens "$one") first_two=$(opens "$two")
case "$first_one/$first_two" in
  [23]/[23]) ;;
  *) fail "first search opened one ${first_one}x, two ${first_two}x" ;;
esac

out=$(search)
[ "$(jq length <<<"$out")" = 2 ] || fail "repeat: $out"
[ "$(opens "$one")" = $((first_one + 1)) ] && [ "$(opens "$two")" = $((first_two + 1)) ] ||
  fail "the repeated search screened a session file again"

touch -d '2030-01-01 00:00:00' "$one"
out=$(search)
[ "$(jq length <<<"$out")" = 2 ] || fail "after touch: $out"
[ "$(opens "$one")" = $((first_one + 3)) ] || fail "the touched file was not screened again"
[ "$(opens "$two")" = $((first_two + 2)) ] || fail "an unchanged file was screened again"
