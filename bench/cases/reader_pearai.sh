# The PearAI reader over 400 session files of the Continue format in 20
# workspaces, the first of 80, one of them of 2,000 messages.
reader=pearai
store=continue_format
store_args=(--variant pearai --sessions 400 --projects 20 --big-project 80 --big-session 2000)
source "$CASES_DIR/reader.inc"
