#!/usr/bin/env bash
# lorevane-web from the outside, as curl sees it: the start address, 401
# without the token, the answer with token and CSRF pair, a bad name refused,
# foreign Host and Origin refused, a signed-in call answered at once with
# hundreds of slow clients holding connections (web_load.py), and the token
# kept out of the log output.
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
BIN="$LOREVANE_BIN_DIR/lorevane-web"
pid=""
cleanup() { [ -n "$pid" ] && kill "$pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$tmp"; }
trap cleanup EXIT

HOME="$tmp" SPDLOG_LEVEL=trace LOREVANE_WEB_TOKEN=s3cret-token "$BIN" --port 0 >"$tmp/out" 2>"$tmp/err" &
pid=$!
for _ in $(seq 50); do grep -q 'http://' "$tmp/out" && break; sleep 0.1; done
url=$(grep -o 'http://[^ ]*' "$tmp/out") || fail "no start address: $(cat "$tmp/out" "$tmp/err")"
[[ "$url" == http://127.0.0.1:*/?token=s3cret-token ]] || fail "start address $url"
base=${url%/\?token=*}

code=$(curl -s -o /dev/null -w '%{http_code}' -X POST "$base/api/get_system_info")
[ "$code" = 401 ] || fail "without token: $code"

curl -s -c "$tmp/jar" -o /dev/null "$base/"
csrf=$(awk '$6 == "lrvn_csrf" {print $7}' "$tmp/jar")
[ -n "$csrf" ] || fail "no CSRF cookie"
auth=(-b "$tmp/jar" -H "Authorization: Bearer s3cret-token" -H "X-CSRF-Token: $csrf")

# No body at all, as `curl -X POST` sends it.
out=$(curl -s -w ' %{http_code}' -X POST "${auth[@]}" "$base/api/get_system_info")
[[ "$out" == '{"app_version":'*' 200' ]] || fail "with token: $out"

out=$(curl -s -w ' %{http_code}' -X POST "${auth[@]}" "$base/api/a-b")
[[ "$out" == '{"error":'*' 400' ]] || fail "a-b: $out"

# A page served under another name (DNS rebinding) reaches no route.
for call in "GET /" "POST /api/get_system_info" "POST /api/auth/login"; do
  code=$(curl -s -o /dev/null -w '%{http_code}' -X "${call% *}" "${auth[@]}" -H 'Host: evil.example' "$base${call#* }")
  [ "$code" = 421 ] || fail "Host evil.example on $call: $code"
done
code=$(curl -s -o /dev/null -w '%{http_code}' -X POST "${auth[@]}" -H 'Origin: http://evil.example' "$base/api/get_system_info")
[ "$code" = 403 ] || fail "Origin evil.example: $code"

# The data folders stay as the server found them, whichever command would
# store another: the user-data side door is shut like the settings one.
mkdir -p "$tmp/other/projects"
for call in "save_user_metadata {\"metadata\":{\"version\":1,\"sessions\":{},\"projects\":{},\"settings\":{\"customQuorelPaths\":[{\"path\":\"$tmp/other\"}]}}}" \
  "update_user_settings {\"settings\":{\"customQuorelPaths\":[{\"path\":\"$tmp/other\"}]}}"; do
  out=$(curl -s -w ' %{http_code}' -X POST "${auth[@]}" --data "${call#* }" "$base/api/${call%% *}")
  [ "$out" = '{"error":"Data folders can only be changed in the desktop app"} 403' ] || fail "${call%% *}: $out"
done
! grep -qs "$tmp/other" "$tmp/.lorevane/user-data.json" || fail "a data folder was stored"

port=${base##*:}
python3 "$(dirname "$0")/web_load.py" "$port" s3cret-token "$pid"
kill -0 "$pid" || fail "the server ended under load"

kill "$pid"; wait "$pid" || true; pid=""
! grep -q 's3cret-token' "$tmp/err" || fail "token in the log"
[ "$(grep -c 's3cret-token' "$tmp/out")" = 1 ] || fail "token printed more than once"
