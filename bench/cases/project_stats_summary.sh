# The statistics summary of a project of many small sessions, against
# counting the lines of its files.
title="get_project_stats_summary of the wide project"
commands="get_project_stats_summary"
caches="cold warm"
cmd=("$INVOKE" get_project_stats_summary "$(jq -cn --arg p "$WIDE_PROJECT" '{projectPath: $p}')")
ref=(wc -l --files0-from="$WIDE_FILES_LIST")
ref_label="wc -l (project files)"
