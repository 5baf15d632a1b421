# The repeat of a common word's search in one process, answered from the
# search cache's hit positions. The target is under 20 ms.
common="${BENCH_COMMON_QUERY:-refactor}"
title="search_messages, cached repeat in one process, common word \"$common\""
commands="search_messages"
caches=""
ref=(true)
ref_label="(target 20 ms)"
setup() {
  local driver out
  driver="$(dirname "$INVOKE")/bench/bench-search-repeat"
  [ -x "$driver" ] || return 1
  out=$("$driver" "$QUOREL_DIR" "$common" 20) || return 1
  local first median
  first=$(sed -n 's/.*first=\([0-9.]*\).*/\1/p' <<<"$out")
  median=$(sed -n 's/.*repeat_median=\([0-9.]*\).*/\1/p' <<<"$out")
  echo "| $title (first search $(fmt_ms "$first")) | warm | $(fmt_ms "$median") | $ref_label | — | — | — | — |"
}
