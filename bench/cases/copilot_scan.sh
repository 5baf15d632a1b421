# The project scan of a Copilot session-state store of 2,000 sessions, with
# only Copilot active, against counting the lines of every events file. The
# setup makes the store once per run (bench-copilot make), prints as a row
# of its own the sessions in the answer and the lines wc -l counted beside
# the lines written (a difference fails the case), then the warm repeat in
# one process, whose summaries stay cached while the files are unchanged,
# against wc -l warm in the same run. Targets: cold at most 3×, the repeat
# in one process at most 0.3×.
title="scan_all_projects, Copilot only, 2,000 sessions"
commands="scan_all_projects"
drivers="bench-copilot"
caches="cold warm"
COPILOT_BIN="$(dirname "$INVOKE")/bench/bench-copilot"
COPILOT_HOME="$work/copilot-home"
COPILOT_SESSIONS=2000
COPILOT_FILES_LIST="$work/copilot-files"
cold_dirs=("$COPILOT_HOME")
cmd=(env -u COPILOT_CLI_HOME -u XDG_CONFIG_HOME -u XDG_DATA_HOME HOME="$COPILOT_HOME"
     "$INVOKE" scan_all_projects '{"activeProviders":["copilot"]}')
ref=(wc -l --files0-from="$COPILOT_FILES_LIST")
ref_label="wc -l (all events files)"
setup() {
  local made written counted sessions verdict=equal
  made=$("$COPILOT_BIN" make "$COPILOT_HOME" "$COPILOT_SESSIONS") || return 1
  find "$COPILOT_HOME/.copilot/session-state" -name events.jsonl -type f -print0 | sort -z >"$COPILOT_FILES_LIST"
  written=$(sed -n 's/.*lines=\([0-9]*\).*/\1/p' <<<"$made")
  counted=$("${ref[@]}" </dev/null | awk '$2 == "total" { print $1 }') || return 1
  sessions=$("${cmd[@]}" </dev/null | jq '[.[].session_count] | add') || return 1
  [ "$counted" = "$written" ] && [ "$sessions" = "$COPILOT_SESSIONS" ] || verdict="**differ**"
  echo "| $title: sessions in the answer, lines counted | — | $sessions of $COPILOT_SESSIONS | $ref_label | $counted of $written | $verdict | — | — |"
  [ "$verdict" = equal ] || return 1
  in_process_against_ref bench-copilot "repeat in one process; first scan" scan "$COPILOT_HOME" 20
}
