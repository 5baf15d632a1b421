# The oldest page of 200 messages of the big session (scrolled to the top),
# against counting its lines.
title="last message page of the big session"
commands="load_session_messages_paginated get_session_message_count"
caches="cold warm"
ref=(wc -l "$BIG_SESSION")
ref_label="wc -l"
setup() { big_session_page_at last; }
