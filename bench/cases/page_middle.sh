# A page of 200 messages from the middle of the big session (scrolled half
# way up, or a search hit brought into view), against counting its lines.
title="middle message page of the big session"
commands="load_session_messages_paginated get_session_message_count"
caches="cold warm"
ref=(wc -l "$BIG_SESSION")
ref_label="wc -l"
setup() { big_session_page_at middle; }
