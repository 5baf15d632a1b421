# The recent edits of the largest project (by bytes), every session log read
# whole, against ripgrep counting the lines that name a working folder in the
# same files.
title="get_recent_edits of the largest project"
commands="get_recent_edits"
caches="cold warm"
largest=$(du -sb "$PROJECTS_DIR"/*/ | sort -n | tail -1 | cut -f2)
largest=${largest%/}
cmd=("$INVOKE" get_recent_edits "$(jq -cn --arg p "$largest" '{projectPath: $p, grouping: "edit"}')")
ref=(rg -c --no-ignore -g '*.jsonl' '"cwd"' "$largest")
ref_label="rg -c '\"cwd\"'"
