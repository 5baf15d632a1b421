# The memory of a long-lived lorevane-web: 200 calls over HTTP, mixing
# searches (the rare word, common words, a non-ASCII word, words never
# asked before) with pages of the big session and of small ones. The row
# carries RssAnon after 100 and after 200 calls and the spread over the
# last 100; the target is at most 256 MiB and flat.
title="lorevane-web RssAnon over 200 mixed searches and page loads"
commands="search_messages load_session_messages_paginated get_session_message_count"
caches=""
ref=(true)
ref_label="(target 256 MiB, flat)"
setup() {
  local dir token port pid csrf i
  dir=$(mktemp -d)
  start_web "$dir" || { rm -rf "$dir"; return 1; }
  token=$WEB_TOKEN port=$WEB_PORT pid=$WEB_PID
  curl -s -c "$dir/jar" -o /dev/null "http://127.0.0.1:$port/"
  csrf=$(awk '$6 == "lrvn_csrf" { print $7 }' "$dir/jar")
  call() {
    curl -s -o /dev/null -w '%{http_code}' -b "$dir/jar" -H "Authorization: Bearer $token" \
      -H "X-CSRF-Token: $csrf" -H 'Content-Type: application/json' --data "$2" "http://127.0.0.1:$port/api/$1"
  }
  local small big_total queries=("$QUERY" "${BENCH_COMMON_QUERY:-refactor}" "${BENCH_NONASCII_QUERY:-ошибка}" function cache café)
  small=$(tr '\0' '\n' <"$ALL_FILES_LIST" | sed -n '1~97p' | head -20)
  big_total=$("$INVOKE" get_session_message_count "$(jq -cn --arg p "$BIG_SESSION" '{sessionPath: $p}')")
  local -a smalls
  mapfile -t smalls <<<"$small"
  : >"$dir/rss"
  for ((i = 1; i <= 200; i++)); do
    local body name code
    case $((i % 5)) in
      0) name=load_session_messages_paginated
         body=$(jq -cn --arg p "$BIG_SESSION" --argjson o $(((i * 7919) % (big_total > 200 ? big_total - 200 : 1))) '{sessionPath: $p, offset: $o, limit: 200}') ;;
      1) name=load_session_messages_paginated
         body=$(jq -cn --arg p "${smalls[$((i % ${#smalls[@]}))]}" '{sessionPath: $p, offset: 0, limit: 200}') ;;
      2) name=search_messages
         body=$(jq -cn --arg p "$QUOREL_DIR" --arg q "word$i" '{quorelPath: $p, query: $q, filters: null}') ;;
      *) name=search_messages
         body=$(jq -cn --arg p "$QUOREL_DIR" --arg q "${queries[$((i % ${#queries[@]}))]}" '{quorelPath: $p, query: $q, filters: null}') ;;
    esac
    code=$(call "$name" "$body")
    [ "$code" = 200 ] || { echo "call $i ($name) answered $code" >&2; kill "$pid"; rm -rf "$dir"; return 1; }
    awk '/^RssAnon:/ { print $2 }' "/proc/$pid/status" >>"$dir/rss"
  done
  kill "$pid"; wait "$pid" 2>/dev/null
  local at100 at200 lo hi
  at100=$(sed -n 100p "$dir/rss"); at200=$(sed -n 200p "$dir/rss")
  lo=$(sed -n '101,200p' "$dir/rss" | sort -n | head -1); hi=$(sed -n '101,200p' "$dir/rss" | sort -n | tail -1)
  rm -rf "$dir"
  echo "| $title (after 100 calls $(fmt_kb "$at100"), last 100 between $(fmt_kb "$lo") and $(fmt_kb "$hi")) | warm | $(fmt_kb "$at200") | $ref_label | — | — | — | — |"
}
