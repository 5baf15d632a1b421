# The message search for the empty query, which every message matches:
# there is no screen, and every line is read for its kind and time. Against
# ripgrep counting every line of the same files with the empty pattern,
# which reads them all; the row names that count.
title="search_messages over the corpus, empty query"
commands="search_messages"
caches="warm"
cmd=("$INVOKE" search_messages "$(jq -cn --arg p "$QUOREL_DIR" '{quorelPath: $p, query: "", filters: null}')")
ref=(rg -c --no-ignore -g '*.jsonl' '' "$PROJECTS_DIR")
ref_label="rg -c '' (counts every line)"
setup() {
  local lines
  lines=$(reference_line_count) || return 1
  title="$title ($lines lines)"
}
