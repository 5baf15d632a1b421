# The repeat of the statistics summary of the largest project (the wide one
# of tiny sessions aside) over unchanged files, beside the repeat of the
# global summary timed in the same process and run: one call of each fills
# the caches, then 20 repeats of each are timed. The target is the project's
# repeat at most the global one's.
title="get_project_stats_summary of the largest project, cached repeat in one process"
commands="get_project_stats_summary"
drivers="bench-stats-repeat"
caches=""
ref=(true)
ref_label="global summary's cached repeat, same run"
setup() {
  local driver="$(dirname "$INVOKE")/bench/bench-stats-repeat" project out first median global rss files ratio
  project=$(for d in "$PROJECTS_DIR"/*/; do
    [ "$(basename "$d")" = "$(basename "$WIDE_PROJECT")" ] && continue
    printf '%s %s\n' "$(find "$d" -name '*.jsonl' -type f | wc -l)" "${d%/}"
  done | sort -n | tail -1 | cut -d' ' -f2-)
  [ -n "$project" ] || return 1
  files=$(find "$project" -name '*.jsonl' -type f | wc -l)
  out=$("$driver" "$QUOREL_DIR" 20 --project "$project") || return 1
  first=$(sed -n 's/.*first=\([0-9.]*\).*/\1/p' <<<"$out")
  median=$(sed -n 's/.*repeat_median=\([0-9.]*\).*/\1/p' <<<"$out")
  global=$(sed -n 's/.*global_median=\([0-9.]*\).*/\1/p' <<<"$out")
  rss=$(sed -n 's/.*peak_rss_kb=\([0-9]*\).*/\1/p' <<<"$out")
  ratio=$(awk -v a="$median" -v b="$global" 'BEGIN { if (b > 0) printf "%.2f×", a / b; else print "—" }')
  echo "| $title ($(basename "$project"), $files files; first call $(fmt_ms "$first")) | warm | $(fmt_ms "$median") | $ref_label | $(fmt_ms "$global") | **$ratio** | $(fmt_kb "$rss") | — |"
}
