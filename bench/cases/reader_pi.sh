# The Pi reader over 400 sessions in 20 working folders, the first of 80,
# one of them of 3,000 messages.
reader=pi
store=pi
store_args=(--variant pi --sessions 400 --projects 20 --big-project 80 --big-session 3000)
source "$CASES_DIR/reader.inc"
