# The Cursor reader over a global database of 300 composers in 20
# workspaces, the first of 60, one of them of 2,000 bubbles.
reader=cursor
store=cursor
store_args=(--sessions 300 --projects 20 --big-project 60 --big-session 2000)
source "$CASES_DIR/reader.inc"
