# The repeat of a search whose files have not changed, answered from the
# search cache. The cache lives in one process, so a driver times it there
# and the row carries its median; the target is under 20 ms.
title="search_messages, cached repeat in one process"
commands="search_messages"
caches=""
ref=(true)
ref_label="(target 20 ms)"
setup() { in_process_row bench-search-repeat "first search" "$QUOREL_DIR" "$QUERY" 20; }
