# The Crush reader over 10 project folders' databases of 400 sessions, the
# first of 80, one of them of 2,000 messages. A statement over them all
# attaches the other nine to the first.
reader=crush
store=crush
store_args=(--sessions 400 --projects 10 --big-project 80 --big-session 2000)
source "$CASES_DIR/reader.inc"
