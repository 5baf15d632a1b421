# One session compared with the rest of a project of many small sessions,
# against counting the lines of its files.
title="get_session_comparison in the wide project"
commands="get_session_comparison"
caches="cold warm"
setup() {
  local first session
  first=$(tr '\0' '\n' <"$WIDE_FILES_LIST" | head -n 1)
  session=$(head -n 5 "$first" | jq -r 'select(.sessionId != null) | .sessionId' | head -n 1)
  cmd=("$INVOKE" get_session_comparison "$(jq -cn --arg p "$WIDE_PROJECT" --arg s "$session" \
        '{projectPath: $p, sessionId: $s}')")
}
ref=(wc -l --files0-from="$WIDE_FILES_LIST")
ref_label="wc -l (project files)"
