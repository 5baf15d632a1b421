# The Goose reader over a database of 2,000 sessions and about 100,000
# message rows in 40 working folders of 50 sessions, one of them of 1,000
# messages.
reader=goose
store=goose
store_args=(--sessions 2000 --projects 40 --big-project 50 --big-session 1000 --messages 35)
source "$CASES_DIR/reader.inc"
