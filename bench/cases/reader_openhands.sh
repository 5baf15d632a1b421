# The OpenHands reader over 300 sessions of one file per event (one
# project: OpenHands keeps no folder), one of them of 2,000 messages.
reader=openhands
store=openhands
store_args=(--sessions 300 --big-project 300 --big-session 2000)
source "$CASES_DIR/reader.inc"
