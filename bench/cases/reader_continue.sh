# The Continue reader over 400 session files in 20 workspaces, the first of
# 80, one of them of 2,000 messages.
reader=continue
store=continue_format
store_args=(--variant continue --sessions 400 --projects 20 --big-project 80 --big-session 2000)
source "$CASES_DIR/reader.inc"
