# The message search over the whole corpus, the query in about 1% of lines,
# against ripgrep counting the same lines of the same session files.
title="search_messages over the corpus"
commands="search_messages"
caches="cold warm"
cmd=("$INVOKE" search_messages "$(jq -cn --arg p "$QUOREL_DIR" --arg q "$QUERY" '{quorelPath: $p, query: $q, filters: null}')")
ref=(rg -i -F -c --no-ignore -g '*.jsonl' "$QUERY" "$PROJECTS_DIR")
ref_label="rg -i -F -c"
