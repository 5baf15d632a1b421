# The first page of the token statistics of a project of many small
# sessions, against counting the lines of its files. The warm runs answer
# from the per-file statistics cache that the first run wrote.
title="get_project_token_stats, first page of the wide project"
commands="get_project_token_stats"
caches="cold warm"
cmd=("$INVOKE" get_project_token_stats "$(jq -cn --arg p "$WIDE_PROJECT" '{projectPath: $p}')")
ref=(wc -l --files0-from="$WIDE_FILES_LIST")
ref_label="wc -l (project files)"
