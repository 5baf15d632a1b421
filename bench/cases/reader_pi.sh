# The Pi reader over 400 sessions in 20 working folders, the first of 80,
# one of them of 3,000 messages.
reader=pi
store=pi
store_args=(--variant pi --sessions 400 --projects 20 --big-project 80 --big-session 3000)
# The scan and the session list read their files on up to 8 threads, so
# their parse references run on as many.
scan_threads=8
list_threads=8
source "$CASES_DIR/reader.inc"
