# The Codex search over many small rollouts, rare word; as codex_search.
title="search_all_providers, Codex only, 10000 rollouts, rare word"
commands="search_all_providers"
cmd=(env CODEX_HOME="$CODEX_WIDE_DIR" "$INVOKE" search_all_providers
     "$(jq -cn --arg q "$QUERY" '{query: $q, limit: 250, activeProviders: ["codex"]}')")
ref=(rg -z -i -F -c -j "$CODEX_SEARCH_THREADS" --no-ignore "$QUERY" "$CODEX_WIDE_DIR/sessions" "$CODEX_WIDE_DIR/archived_sessions")
ref_label="rg -z -i -F -c -j$CODEX_SEARCH_THREADS"
setup() { codex_reference_counts_planted "$CODEX_WIDE_MANIFEST"; }
