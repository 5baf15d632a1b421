# The Kiro CLI reader over a database of 400 conversations in 20 folders,
# the first of 80, one of them of 2,000 messages.
reader=kiro
store=q_conversation
store_args=(--variant kiro --sessions 400 --projects 20 --big-project 80 --big-session 2000)
source "$CASES_DIR/reader.inc"
