# The Cline reader over 500 tasks (11 MB) in 20 workspaces, the first of 60,
# one of them a ui_messages.json of about 2,000 entries.
reader=cline
store=cline
store_args=(--sessions 500 --projects 20 --big-project 60 --big-session 900)
source "$CASES_DIR/reader.inc"
