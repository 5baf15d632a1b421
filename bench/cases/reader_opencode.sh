# The OpenCode reader over the storage tree of JSON files, the size of a
# long-used one (about 51,000 files, 300 MB: a third of the tool calls read
# whole files): 636 sessions in 20 projects, the first of 120, one of them
# of 1,000 messages.
reader=opencode
store=opencode
store_args=(--provider opencode --form tree --sessions 636 --projects 20 --big-project 120 --big-session 1000
  --large-outputs 0.37)
source "$CASES_DIR/reader.inc"
