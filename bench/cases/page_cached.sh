# The repeat of the big session's newest page in one process, answered
# from the line index kept for the file. The target is under 5 ms.
title="first message page of the big session, repeat in one process"
commands="load_session_messages_paginated"
caches=""
ref=(true)
ref_label="(target 5 ms)"
setup() {
  local driver out
  driver="$(dirname "$INVOKE")/bench/bench-page-repeat"
  [ -x "$driver" ] || return 1
  out=$("$driver" "$BIG_SESSION" 0 200 20) || return 1
  local first median
  first=$(sed -n 's/.*first=\([0-9.]*\).*/\1/p' <<<"$out")
  median=$(sed -n 's/.*repeat_median=\([0-9.]*\).*/\1/p' <<<"$out")
  echo "| $title (first load $(fmt_ms "$first")) | warm | $(fmt_ms "$median") | $ref_label | — | — | — | — |"
}
