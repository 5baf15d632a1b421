# The message search for a common word (in about a fifth of all lines):
# its cost must follow the hundred hits it returns, not the many it finds.
# Against ripgrep counting the lines that hold the word.
common="${BENCH_COMMON_QUERY:-refactor}"
title="search_messages over the corpus, common word \"$common\""
commands="search_messages"
caches="cold warm"
cmd=("$INVOKE" search_messages "$(jq -cn --arg p "$QUOREL_DIR" --arg q "$common" '{quorelPath: $p, query: $q, filters: null}')")
ref=(rg -i -F -c --no-ignore -g '*.jsonl' "$common" "$PROJECTS_DIR")
ref_label="rg -i -F -c"
