# The repeat of the global statistics summary over unchanged files, answered
# from the per-file statistics cache. The cache lives in one process, so a
# driver times it there and the row carries its median; the target is
# under 50 ms.
title="get_global_stats_summary, cached repeat in one process"
commands="get_global_stats_summary"
caches=""
ref=(true)
ref_label="(target 50 ms)"
setup() { in_process_row bench-stats-repeat "first call" "$QUOREL_DIR" 20; }
