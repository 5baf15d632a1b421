# The oldest page of 200 messages of the big session (scrolled to the top),
# against counting its lines. Offsets count from the newest end, so the
# message count gives the last page's offset.
title="last message page of the big session"
commands="load_session_messages_paginated get_session_message_count"
caches="cold warm"
ref=(wc -l "$BIG_SESSION")
ref_label="wc -l"
setup() {
  local total
  total=$("$INVOKE" get_session_message_count "$(jq -cn --arg p "$BIG_SESSION" '{sessionPath: $p}')") || return 1
  [[ "$total" =~ ^[0-9]+$ ]] || return 1
  local offset=$((total > 200 ? total - 200 : 0))
  cmd=("$INVOKE" load_session_messages_paginated "$(jq -cn --arg p "$BIG_SESSION" --argjson o "$offset" '{sessionPath: $p, offset: $o, limit: 200}')")
}
