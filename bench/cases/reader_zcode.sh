# The Z Code reader over a database of 400 sessions in 20 directories, the
# first of 80, one of them of 2,000 messages.
reader=zcode
store=zcode
store_args=(--sessions 400 --projects 20 --big-project 80 --big-session 2000)
source "$CASES_DIR/reader.inc"
