# The project scan of the primary folder, against counting the lines of
# every session file.
title="scan_projects"
commands="scan_projects"
caches="cold warm"
cmd=("$INVOKE" scan_projects "$(jq -cn --arg p "$QUOREL_DIR" '{quorelPath: $p}')")
ref=(wc -l --files0-from="$ALL_FILES_LIST")
ref_label="wc -l (all files)"
