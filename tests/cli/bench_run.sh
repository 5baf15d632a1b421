#!/usr/bin/env bash
# The benchmark runner on a tiny corpus with cases of known timing: medians
# and their ratio, rows for commands the build lacks, failures reported as
# failures, cases of several rows and their checks, the corpus reused while
# its options hold, and a folder the runner did not make never removed.
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
RUN="$LOREVANE_SOURCE_DIR/bench/run"

mkdir "$tmp/cases"
cat >"$tmp/cases/a_sleep.sh" <<'EOF'
title="twice the reference"
commands="get_system_info"
cmd=(sleep 1)
ref=(sleep 0.5)
ref_label="sleep 0.5"
EOF
cat >"$tmp/cases/b_missing.sh" <<'EOF'
title="not in the build"
commands="no_such_command"
cmd=(true)
ref=(sleep 0.05)
EOF
cat >"$tmp/cases/c_fails.sh" <<'EOF'
title="command fails"
commands="get_system_info"
cmd=(sh -c 'echo "broken | badly" >&2; exit 3')
ref=(true)
EOF
cat >"$tmp/cases/d_setup.sh" <<'EOF'
title="setup fails"
commands="get_system_info"
ref=(true)
setup() { return 1; }
EOF
cat >"$tmp/cases/e_home.sh" <<'EOF'
title="sees the corpus as home"
commands="get_system_info"
cmd=(sh -c '[ "$HOME" = "$1" ] && [ -d "$HOME/.quorel/projects" ]' sh "$HOME_DIR")
ref=(true)
EOF

# A case of several rows: each row its own commands; a reference whose
# status 1 means success; a row whose check fails is reported untimed.
cat >"$tmp/cases/f_rows.sh" <<'EOF'
title="rows"
commands="get_system_info"
case_rows="one two bad"
case_row() {
  case $1 in
    one) title="row one"; cmd=(true); ref=(sh -c 'exit 1'); ref_statuses=1 ;;
    two) title="row two"; cmd=(sleep 0.2); ref=(true) ;;
    bad) title="row bad"; CHECK_FAILED="counts: 1, expected 2"; return 1 ;;
  esac
}
EOF

export BENCH_BUILD_DIR="$LOREVANE_BIN_DIR" BENCH_CORPUS="$tmp/corpus" BENCH_CASES_DIR="$tmp/cases" \
  BENCH_RESULTS="$tmp/results" BENCH_ROUNDS=3 BENCH_PROJECTS=2 BENCH_SESSIONS=4 BENCH_SIZE=256K \
  BENCH_BIG=64K BENCH_WIDE=3
bash "$RUN" >"$tmp/out" 2>"$tmp/err" || fail "runner exit $?: $(tail -3 "$tmp/err")"
cmp -s "$tmp/out" "$tmp/results/latest.md" || fail "printed table differs from latest.md"
grep -q '^Machine: .* cores' "$tmp/out" || fail "no machine line"

row() { grep -F "| $1 |" "$tmp/out" || fail "no row '$1'"; }
field() { awk -F' [|] ' -v n="$2" '{ print $n }' <<<"$1"; }

r=$(row "twice the reference")
ratio=$(field "$r" 6 | tr -d '*×')
# The ratio is the two printed medians divided (the machine may be busy, so
# the sleeps themselves are only required to keep their order).
secs() { awk '{ v = $1; if ($2 == "ms") v /= 1000; print v }' <<<"$1"; }
ours=$(secs "$(field "$r" 3)")
theirs=$(secs "$(field "$r" 5)")
awk -v x="$ratio" -v a="$ours" -v b="$theirs" 'BEGIN { exit !(x > 1 && b > 0 && (x - a / b) ^ 2 < 0.0025) }' ||
  fail "ratio $ratio of $(field "$r" 3) to $(field "$r" 5)"
[[ "$(field "$r" 3)" == 1.[0-9][0-9]" s" ]] || fail "median of sleep 1: $(field "$r" 3)"
[[ "$(field "$r" 7)" == *iB ]] || fail "no peak RSS in '$r'"

r=$(row "not in the build")
[ "$(field "$r" 3)" = "not built" ] && [[ "$(field "$r" 5)" == *ms ]] || fail "reference-only row: $r"
r=$(row "command fails")
[[ "$(field "$r" 3)" == "failed: lorevane exited 3 (broken / badly)" ]] || fail "failed row: $r"
r=$(row "setup fails")
[[ "$(field "$r" 3)" == "failed: the case's setup" ]] || fail "setup row: $r"
r=$(row "sees the corpus as home")
[[ "$(field "$r" 3)" == *ms ]] || fail "home row: $r"
grep -q 'generating the corpus' "$tmp/err" || fail "corpus not generated"
r=$(row "row one")
[[ "$(field "$r" 3)" == *ms ]] && [[ "$(field "$r" 5)" == *ms ]] || fail "row with an accepted status: $r"
r=$(row "row two")
[[ "$(field "$r" 3)" == *ms ]] && [ "$(field "$r" 4)" = true ] || fail "second row: $r"
r=$(row "row bad")
[ "$(field "$r" 3)" = "failed: counts: 1, expected 2" ] || fail "row whose check failed: $r"

# A second run with the same options keeps the corpus; another size remakes it.
BENCH_ONLY=b_missing bash "$RUN" >"$tmp/out" 2>"$tmp/err"
! grep -q 'generating' "$tmp/err" || fail "unchanged corpus was regenerated"
[ "$(grep -c '^| ' "$tmp/out")" = 2 ] || fail "BENCH_ONLY ran other cases"
BENCH_ONLY=f_rows:two bash "$RUN" >"$tmp/out" 2>"$tmp/err"
[ "$(grep -c '^| ' "$tmp/out")" = 2 ] && grep -qF '| row two |' "$tmp/out" || fail "BENCH_ONLY CASE:ROW ran other rows"
BENCH_SIZE=300K BENCH_ONLY=b_missing bash "$RUN" >/dev/null 2>"$tmp/err"
grep -q 'generating' "$tmp/err" || fail "changed options kept the old corpus"
[ "$(jq .size "$tmp/corpus/corpus.json")" = $((300 << 10)) ] || fail "corpus not remade"

# A folder without the runner's stamp is left alone.
mkdir "$tmp/mine" && echo keep >"$tmp/mine/file"
set +e
BENCH_CORPUS="$tmp/mine" bash "$RUN" >/dev/null 2>"$tmp/err"; rc=$?
set -e
[ "$rc" = 1 ] && grep -q 'was not made by bench/run' "$tmp/err" || fail "foreign folder: rc=$rc"
[ "$(cat "$tmp/mine/file")" = keep ] || fail "foreign folder touched"
echo "bench runner checks passed"
