# The statistics summary of the project of the big session, its sub-agent
# transcripts included, against counting the lines of the same files.
title="get_project_stats_summary of the big session's project"
commands="get_project_stats_summary"
caches="cold warm"
big_project=$(dirname "${BIG_SESSION:-/}")
big_list="$work/big-project-files"
find "$big_project" -name '*.jsonl' -type f -print0 2>/dev/null | sort -z >"$big_list"
setup() { [ -n "$BIG_SESSION" ]; }
cmd=("$INVOKE" get_project_stats_summary "$(jq -cn --arg p "$big_project" '{projectPath: $p}')")
ref=(wc -l --files0-from="$big_list")
ref_label="wc -l (project files)"
