# The global statistics with only Aider active, over one chat history of
# 1,100 sections (each a session), against one load of that file: the
# project's session list, which reads the whole history and cuts it into its
# sections once. wc -l would time the bytes alone, not the reading of the
# history the statistics build on. The setup writes the history once per run
# (the same bytes every run) and prints, as a row of its own, the sessions
# the statistics counted and the rows of the session list beside the
# sections written; a difference fails the case. Target: at most 2×.
title="get_global_stats_summary, Aider only, one history of 1,100 sections"
commands="get_global_stats_summary load_provider_sessions"
caches="cold warm"
AIDER_HOME="$work/aider-home"
AIDER_PROJECT="$AIDER_HOME/code/app"
AIDER_SECTIONS=1100
cold_dirs=("$AIDER_HOME")
cmd=(env HOME="$AIDER_HOME" "$INVOKE" get_global_stats_summary
     "$(jq -cn --arg p "$AIDER_HOME/.quorel" '{quorelPath: $p, activeProviders: ["aider"]}')")
ref=(env HOME="$AIDER_HOME" "$INVOKE" load_provider_sessions
     "$(jq -cn --arg p "aider://$AIDER_PROJECT" '{provider: "aider", projectPath: $p}')")
ref_label="load_provider_sessions of its project"
setup() {
  local stats rows bytes verdict=equal
  mkdir -p "$AIDER_HOME/.quorel/projects" "$AIDER_PROJECT"
  python3 - "$AIDER_PROJECT/.aider.chat.history.md" "$AIDER_SECTIONS" <<'PY' || return 1
import random, sys
from datetime import datetime, timedelta

path, sections = sys.argv[1], int(sys.argv[2])
rng = random.Random(77)
WORDS = ["the", "parser", "returns", "a", "value", "when", "cache", "is", "warm", "test", "fails", "on",
         "line", "build", "module", "fix", "error", "query", "refactor", "config", "loader", "lantern",
         "ошибка", "файл", "naïve", "`load_config`", "path/to", "\"quoted\""]
FILES = ["lantern.py", "config.py", "tests/test_lantern.py", "lantern_core/loader.py", "README.md"]

def words(n):
    return " ".join(rng.choice(WORDS) for _ in range(n))

def code(n):
    return ["```python"] + [f"    {rng.choice(WORDS)}_{i} = load_config({rng.randint(0, 99)})" for i in range(n)] + ["```"]

out = []
start = datetime(2024, 5, 1, 9, 12, 30, 118000)
for s in range(sections):
    start += timedelta(minutes=rng.randint(20, 600), seconds=rng.randint(0, 59), milliseconds=rng.randint(0, 999))
    out += [f"# aider chat started at {start:%Y-%m-%d %H:%M:%S}.{start.microsecond // 1000:03d}", ""]
    for _ in range(rng.randint(1, 5)):
        out.append(f"#### {words(rng.randint(4, 24))}")
        if rng.random() < 0.7:
            out.append(f"> Tokens: {rng.randint(1, 40)}.{rng.randint(0, 9)}k sent, {rng.randint(20, 900)} received.")
        for _ in range(rng.randint(0, 2)):
            out.append(f"> Applied edit to {rng.choice(FILES)}")
        out.append("")
        for _ in range(rng.randint(1, 4)):
            out += [words(rng.randint(8, 30)) for _ in range(rng.randint(1, 4))] + [""]
        if rng.random() < 0.6:
            out += code(rng.randint(3, 25)) + [""]
with open(path, "w", encoding="utf-8") as f:
    f.write("\n".join(out) + "\n")
PY
  stats=$("${cmd[@]}" </dev/null | jq .total_sessions) || return 1
  rows=$("${ref[@]}" </dev/null | jq length) || return 1
  bytes=$(wc -c <"$AIDER_PROJECT/.aider.chat.history.md")
  [ "$stats" = "$AIDER_SECTIONS" ] && [ "$rows" = "$AIDER_SECTIONS" ] || verdict="**differ**"
  echo "| $title: sessions counted, session rows ($((bytes / 1024)) KiB written) | — | $stats of $AIDER_SECTIONS | $ref_label | $rows of $AIDER_SECTIONS | $verdict | — | — |"
  [ "$verdict" = equal ]
}
