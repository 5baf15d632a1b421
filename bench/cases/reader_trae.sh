# The Trae reader over 10 workspaces' databases of 300 conversations, the
# first workspace of 60, one of them of 2,000 messages.
reader=trae
store=trae
store_args=(--sessions 300 --projects 10 --big-project 60 --big-session 2000)
source "$CASES_DIR/reader.inc"
