# The oh-my-pi reader over 400 sessions of the Pi format in 20 working
# folders, the first of 80, one of them of 3,000 messages.
reader=ompi
store=pi
store_args=(--variant ompi --sessions 400 --projects 20 --big-project 80 --big-session 3000)
source "$CASES_DIR/reader.inc"
