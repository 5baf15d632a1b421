# The Antigravity reader over 400 command-line conversations in 20
# workspaces, the first of 80, one of them of 2,000 messages.
reader=antigravity
store=antigravity
store_args=(--sessions 400 --projects 20 --big-project 80 --big-session 2000)
source "$CASES_DIR/reader.inc"
