# The Aider reader over 20 chat histories of 600 runs, the first of 120, one
# of them of 2,000 messages. A history is no JSON: its references count
# its lines.
reader=aider
store=aider
store_args=(--sessions 600 --projects 20 --big-project 120 --big-session 2000)
source "$CASES_DIR/reader.inc"
