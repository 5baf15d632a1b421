# The global statistics summary of the primary provider over the corpus,
# against a bare DOM parse of every line on the same pool. Its setup checks
# the billing-total token sums against the generator's record of the usage
# it wrote, each message once, and prints that as a row of its own.
title="get_global_stats_summary over the corpus"
commands="get_global_stats_summary"
caches="cold warm"
cmd=("$INVOKE" get_global_stats_summary "$(jq -cn --arg p "$QUOREL_DIR" '{quorelPath: $p, activeProviders: ["quorel"]}')")
ref=("$(dirname "$INVOKE")/bench/stats-dom-ref" "$ALL_FILES_LIST")
ref_label="simdjson dom parse (TBB)"
setup() {
  local got want
  [ -x "${ref[0]}" ] || return 1
  got=$("${cmd[@]}" 2>/dev/null | jq -r '.token_distribution | "\(.input)/\(.output)/\(.cache_creation)/\(.cache_read)"') || return 1
  want=$(jq -r '.token_totals | "\(.input)/\(.output)/\(.cache_creation)/\(.cache_read)"' "$MANIFEST")
  local verdict="equal"
  [ "$got" = "$want" ] || verdict="**differ**"
  echo "| $title: token totals input/output/cache creation/cache read | — | $got | generator's record | $want | $verdict | — | — |"
  [ "$got" = "$want" ]
}
