# The Kilo Code reader over its database (the OpenCode layout): 600
# sessions in 20 projects, the first of 120, one of them of 1,000 messages.
reader=kilo
store=opencode
store_args=(--provider kilo --form db --sessions 600 --projects 20 --big-project 120 --big-session 1000)
source "$CASES_DIR/reader.inc"
