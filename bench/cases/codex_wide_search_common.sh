# The Codex search over many small rollouts for a word of the generator's
# own text, found in a large share of all lines: its cost must be the scan
# and the answer's 250 conversions, not one per line found. The row names
# the reference's line count.
common="${BENCH_COMMON_QUERY:-refactor}"
commands="search_all_providers"
cmd=(env CODEX_HOME="$CODEX_WIDE_DIR" "$INVOKE" search_all_providers
     "$(jq -cn --arg q "$common" '{query: $q, limit: 250, activeProviders: ["codex"]}')")
ref=(rg -z -i -F -c -j "$CODEX_SEARCH_THREADS" --no-ignore "$common" "$CODEX_WIDE_DIR/sessions" "$CODEX_WIDE_DIR/archived_sessions")
ref_label="rg -z -i -F -c -j$CODEX_SEARCH_THREADS"
title="search_all_providers, Codex only, 10000 rollouts, common word \"$common\""
setup() {
  local lines
  lines=$(reference_line_count) || return 1
  title="$title ($lines lines hold it)"
}
