# The command-line export of the big session as an HTML report; it streams,
# so its peak RSS should not grow with the session. Against jq reading and
# writing every line of the same file.
title="lorevane --export of the big session (html)"
commands="export_session"
caches="warm"
cmd=("$BUILD_DIR/lorevane" --export "$BIG_SESSION" --format html --output "$RESULTS/export.html")
ref=(jq -c . "$BIG_SESSION")
ref_label="jq -c ."
