# The message search for a common non-ASCII word, which the raw-byte screen
# finds only in its own case and every \u escape can hide.
common="${BENCH_NONASCII_QUERY:-ошибка}"
title="search_messages over the corpus, non-ASCII word \"$common\""
commands="search_messages"
caches="warm"
cmd=("$INVOKE" search_messages "$(jq -cn --arg p "$QUOREL_DIR" --arg q "$common" '{quorelPath: $p, query: $q, filters: null}')")
ref=(rg -i -F -c --no-ignore -g '*.jsonl' "$common" "$PROJECTS_DIR")
ref_label="rg -i -F -c"
