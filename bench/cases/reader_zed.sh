# The Zed reader over a threads database of 400 compressed threads in 20
# folders, the first of 80, one of them of 2,000 messages. No statement
# reads inside a compressed thread: the search's references are the parse
# of every decoded thread.
reader=zed
store=zed
store_args=(--sessions 400 --projects 20 --big-project 80 --big-session 2000)
source "$CASES_DIR/reader.inc"
