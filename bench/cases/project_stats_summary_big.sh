# The statistics summary of the project of the big session (one 200 MiB
# file), against a bare DOM parse of the same file on one thread: the
# summary reads that one file on one thread too.
title="get_project_stats_summary of the big session's project"
commands="get_project_stats_summary"
caches="cold warm"
big_project=$(dirname "${BIG_SESSION:-/}")
big_list="$work/big-project-files"
find "$big_project" -name '*.jsonl' -type f -print0 2>/dev/null | sort -z >"$big_list"
setup() { [ -n "$BIG_SESSION" ] && [ -x "${ref[0]}" ]; }
cmd=("$INVOKE" get_project_stats_summary "$(jq -cn --arg p "$big_project" '{projectPath: $p}')")
ref=("$(dirname "$INVOKE")/bench/stats-dom-ref" --threads 1 "$big_list")
ref_label="simdjson dom parse, one thread"
