# The same first page with no session cache: every file of the page is
# classified. The cache the previous run wrote is removed first, inside the
# timed command (a single unlink).
title="load_project_sessions_page, first page of the wide project, no session cache"
commands="load_project_sessions_page"
caches="cold warm"
cmd=(bash -c 'rm -f -- "$1/.session_cache.json" && exec "$2" load_project_sessions_page "$3"' _
     "$WIDE_PROJECT" "$INVOKE" "$(jq -cn --arg p "$WIDE_PROJECT" '{projectPath: $p, offset: 0, limit: 250}')")
ref=(wc -l --files0-from="$WIDE_FILES_LIST")
ref_label="wc -l (project files)"
