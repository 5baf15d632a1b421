# The export of the big session as JSON (its peak RSS shows whether memory
# stays bounded), against jq reading and writing every line of it.
title="export_session of the big session (json)"
commands="export_session"
caches="warm"
cmd=("$INVOKE" export_session "$(jq -cn --arg p "$BIG_SESSION" '{sessionFilePath: $p, format: "json"}')")
ref=(jq -c . "$BIG_SESSION")
ref_label="jq -c ."
