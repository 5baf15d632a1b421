# The llm reader over a prompt log of 400 conversations (one project), one
# of them of 2,000 messages. Its rows are plain text: no parse reference.
reader=llm
store=llm
store_args=(--sessions 400 --big-project 400 --big-session 2000)
source "$CASES_DIR/reader.inc"
