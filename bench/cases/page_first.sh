# The newest page of 200 messages of the big session (what opening it
# shows), against counting its lines.
title="first message page of the big session"
commands="load_session_messages_paginated"
caches="cold warm"
cmd=("$INVOKE" load_session_messages_paginated "$(jq -cn --arg p "$BIG_SESSION" '{sessionPath: $p, offset: 0, limit: 200}')")
ref=(wc -l "$BIG_SESSION")
ref_label="wc -l"
