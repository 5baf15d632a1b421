# The first page (250 rows, as the project view asks) of a project of many
# small sessions, against counting the lines of its files. The warm runs
# read the project's session cache that the first run wrote.
title="load_project_sessions_page, first page of the wide project"
commands="load_project_sessions_page"
caches="cold warm"
cmd=("$INVOKE" load_project_sessions_page "$(jq -cn --arg p "$WIDE_PROJECT" '{projectPath: $p, offset: 0, limit: 250}')")
ref=(wc -l --files0-from="$WIDE_FILES_LIST")
ref_label="wc -l (project files)"
