# The Amazon Q CLI reader over a database of 400 conversations, one per
# project folder (as Amazon Q keeps them), one of them of 2,000 messages.
reader=amazonq
store=q_conversation
store_args=(--variant amazonq --sessions 400 --projects 400 --big-project 1 --big-session 2000)
source "$CASES_DIR/reader.inc"
