# The Copilot CLI reader over 2,000 sessions (about 31 MiB of events) in 40
# working folders, the first of 66 sessions, one of them of 1,000 messages.
# The scan and the session list read the sessions' summaries on the shared
# pool, so their parse references run on as many threads.
reader=copilot
store=copilot
store_args=(--sessions 2000 --projects 40 --big-project 66 --big-session 1000)
scan_threads=$(nproc)
list_threads=$(nproc)
source "$CASES_DIR/reader.inc"
