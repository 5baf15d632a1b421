# The Cursor Agent reader over 400 transcripts in 20 projects, the first of
# 80, one of them of 2,000 messages.
reader=cursor-agent
store=cursor_agent
store_args=(--sessions 400 --projects 20 --big-project 80 --big-session 2000)
source "$CASES_DIR/reader.inc"
