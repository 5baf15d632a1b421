# The Gemini CLI reader over 998 chats (37 MB) in 12 project folders, the
# first of 200 chats, one of them of 400 messages.
reader=gemini
store=gemini
store_args=(--sessions 998 --projects 12 --big-project 200 --big-session 400)
source "$CASES_DIR/reader.inc"
