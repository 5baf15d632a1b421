# The repeat of the big session's newest page in one process, answered
# from the line index kept for the file. The target is under 5 ms.
title="first message page of the big session, repeat in one process"
commands="load_session_messages_paginated"
caches=""
ref=(true)
ref_label="(target 5 ms)"
setup() { in_process_row bench-page-repeat "first load" "$BIG_SESSION" 0 200 20; }
