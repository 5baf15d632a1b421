# The CodeBuddy Code reader over 400 sessions in 20 working folders, the
# first of 80, one of them of 2,000 messages.
reader=codebuddy
store=codebuddy
store_args=(--sessions 400 --projects 20 --big-project 80 --big-session 2000)
source "$CASES_DIR/reader.inc"
