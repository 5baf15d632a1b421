# The Codex search over every rollout of the Codex corpus, against counting
# the query's lines with ripgrep over the same files (compressed ones
# decoded with -z, as the search decodes them). The setup checks that the
# reference did the whole work: its count is the generator's planted lines.
title="search_all_providers, Codex only, 3000 rollouts, rare word"
commands="search_all_providers"
caches="cold warm"
cmd=(env CODEX_HOME="$CODEX_DIR" "$INVOKE" search_all_providers
     "$(jq -cn --arg q "$QUERY" '{query: $q, limit: 250, activeProviders: ["codex"]}')")
ref=(rg -z -i -F -c -j "$CODEX_SEARCH_THREADS" --no-ignore "$QUERY" "$CODEX_DIR/sessions" "$CODEX_DIR/archived_sessions")
ref_label="rg -z -i -F -c -j$CODEX_SEARCH_THREADS"
setup() { codex_reference_counts_planted "$CODEX_MANIFEST"; }
