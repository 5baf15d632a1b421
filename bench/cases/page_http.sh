# The repeat of the big session's newest page through lorevane-web: one
# kept-alive connection, the page asked once untimed, then 20 repeats
# (bench-http-repeat), beside the same repeat in one process
# (bench-page-repeat), the two in turn for BENCH_ROUNDS rounds. The row
# carries the median of each side's repeat medians, their ratio and the
# spread of the rounds' ratios; the target is at most 3 ms over HTTP.
title="newest page of the big session, repeat over HTTP against in one process"
commands="load_session_messages_paginated"
drivers="bench-page-repeat bench-http-repeat"
caches=""
ref=(true)
ref_label="bench-page-repeat (target 3 ms over HTTP)"
setup() {
  local driver="$BUILD_DIR/bench/bench-page-repeat" client="$BUILD_DIR/bench/bench-http-repeat" dir token port pid r step out
  dir=$(mktemp -d)
  start_web "$dir" || { rm -rf "$dir"; return 1; }
  token=$WEB_TOKEN port=$WEB_PORT pid=$WEB_PID
  local args
  args=$(jq -cn --arg p "$BIG_SESSION" '{sessionPath: $p, offset: 0, limit: 200}')
  : >"$dir/http.ms"; : >"$dir/local.ms"; : >"$dir/first.ms"
  for ((r = 1; r <= ROUNDS; r++)); do
    local order=(http local)
    ((r % 2 == 0)) && order=(local http)
    for step in "${order[@]}"; do
      if [ "$step" = http ]; then
        out=$("$client" "$port" "$token" load_session_messages_paginated "$args" 20) ||
          { echo "http_repeat failed in round $r" >&2; kill "$pid"; rm -rf "$dir"; return 1; }
        sed -n 's/.*repeat_median=\([0-9.]*\).*/\1/p' <<<"$out" >>"$dir/http.ms"
        sed -n 's/.*first=\([0-9.]*\).*/\1/p' <<<"$out" >>"$dir/first.ms"
      else
        out=$("$driver" "$BIG_SESSION" 0 200 20) || { kill "$pid"; rm -rf "$dir"; return 1; }
        sed -n 's/.*repeat_median=\([0-9.]*\).*/\1/p' <<<"$out" >>"$dir/local.ms"
      fi
    done
  done
  local rss
  rss=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status")
  kill "$pid"; wait "$pid" 2>/dev/null
  local http_ms local_ms first ratio spread
  http_ms=$(median <"$dir/http.ms"); local_ms=$(median <"$dir/local.ms")
  # The first call of the first round fills the server's line index; later rounds find it.
  first=$(head -1 "$dir/first.ms")
  ratio=$(awk -v a="$http_ms" -v b="$local_ms" 'BEGIN { if (b > 0) printf "%.2f×", a / b; else print "—" }')
  spread="$(paste "$dir/http.ms" "$dir/local.ms" | awk '$2 > 0 { r = $1 / $2; if (n++ == 0 || r < lo) lo = r; if (n == 1 || r > hi) hi = r }
    END { if (n) printf "%.2f–%.2f", lo, hi; else printf "—" }')"
  rm -rf "$dir"
  echo "| $title (first call $(fmt_ms "$first")) | warm | $(fmt_ms "$http_ms") | $ref_label | $(fmt_ms "$local_ms") | **$ratio** ($spread) | $(fmt_kb "$rss") | — |"
}
