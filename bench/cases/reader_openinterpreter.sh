# The Open Interpreter reader over 400 rollouts of the Codex format (a tenth
# archived, one in fifty compressed) in 20 working folders, the first of 80,
# one of them of 3,000 messages.
reader=openinterpreter
store=rollout
store_args=(--variant openinterpreter --sessions 400 --projects 20 --big-project 80 --big-session 3000)
source "$CASES_DIR/reader.inc"
