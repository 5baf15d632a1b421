# The Codex reader over 400 rollouts (a tenth archived, one in fifty
# compressed) in 20 working folders, the first of 80, one of them of 3,000
# messages. Its search runs on the processors, at most 8, and its session
# list on the shared pool: their parse references run on as many threads.
reader=codex
store=rollout
store_args=(--variant codex --sessions 400 --projects 20 --big-project 80 --big-session 3000)
search_threads=$CODEX_SEARCH_THREADS
list_threads=$(nproc)
source "$CASES_DIR/reader.inc"
