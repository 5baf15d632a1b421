# The repeat of a common word's search in one process, answered from the
# search cache's hit positions. The target is under 20 ms.
common="${BENCH_COMMON_QUERY:-refactor}"
title="search_messages, cached repeat in one process, common word \"$common\""
commands="search_messages"
caches=""
ref=(true)
ref_label="(target 20 ms)"
setup() { in_process_row bench-search-repeat "first search" "$QUOREL_DIR" "$common" 20; }
