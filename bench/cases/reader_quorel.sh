# The primary provider's reader over a store of the size the other readers'
# have (the corpus of the other cases is its large one): 400 sessions in 20
# folders, the first of 80, one of them of 3,000 messages. Its search, scan
# and session list run on the shared pool, so their parse references run
# on as many threads.
reader=quorel
store=quorel
store_args=(--sessions 400 --projects 20 --big-project 80 --big-session 3000)
search_threads=$(nproc)
scan_threads=$(nproc)
list_threads=$(nproc)
source "$CASES_DIR/reader.inc"
