# The Antigravity reader over 400 command-line conversations in 20
# workspaces, the first of 80, one of them of 2,000 messages.
reader=antigravity
store=antigravity
store_args=(--sessions 400 --projects 20 --big-project 80 --big-session 2000)
# The scan and the session list read their files on up to 8 threads, so
# their parse references run on as many.
scan_threads=8
list_threads=8
source "$CASES_DIR/reader.inc"
