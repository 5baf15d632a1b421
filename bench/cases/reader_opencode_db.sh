# The OpenCode reader over its database: 600 sessions in 20 projects, the
# first of 120, one of them of 1,000 messages.
reader=opencode
store=opencode
store_args=(--provider opencode --form db --sessions 600 --projects 20 --big-project 120 --big-session 1000)
store_name=opencode-db
source "$CASES_DIR/reader.inc"
