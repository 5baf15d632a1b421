#!/usr/bin/env bash
# The benchmark corpus generator: the same seed gives the same bytes however
# many workers write them, the tree passes the line and link checks, the
# planted word shows up where ripgrep would count it, and bad options fail.
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
GEN="$LOREVANE_BIN_DIR/bench/gen-corpus"
CHECK="$LOREVANE_SOURCE_DIR/tests/cli/gen_corpus_check.py"

opts=(--projects 20 --sessions 80 --size 12M --big 3M --wide 40)
"$GEN" --out "$tmp/a" "${opts[@]}" --jobs 1 2>/dev/null
"$GEN" --out "$tmp/b" "${opts[@]}" --jobs 3 2>/dev/null
"$GEN" --out "$tmp/c" "${opts[@]}" --seed 2 2>/dev/null
diff -r "$tmp/a/.quorel" "$tmp/b/.quorel" >/dev/null || fail "same seed, different trees"
diff -r "$tmp/a/.quorel" "$tmp/c/.quorel" >/dev/null && fail "seeds 1 and 2 gave the same tree"
python3 "$CHECK" "$tmp/a" 20 80 $((12 << 20)) $((3 << 20)) 40

# The reference tool counts the same lines as the manifest.
rg_count() { { rg -i -F -c --no-ignore "$1" "$2" || true; } | awk -F: '{ n += $NF } END { print n + 0 }'; }
want=$(jq .query_lines "$tmp/a/corpus.json")
[ "$(rg_count quokkaflux "$tmp/a/.quorel/projects")" = "$want" ] || fail "ripgrep count differs from $want"

# Rate and word: none at 0, about 5% at 5%, and another word when asked.
while read -r name rate word; do
  "$GEN" --out "$tmp/$name" --projects 3 --sessions 6 --size 2M --query "$word" --query-rate "$rate" 2>/dev/null
  python3 "$CHECK" --no-mix "$tmp/$name" 3 6 $((2 << 20)) 0 0 >/dev/null || fail "$name corpus"
  got=$(rg_count "$word" "$tmp/$name/.quorel/projects")
  [ "$got" = "$(jq .query_lines "$tmp/$name/corpus.json")" ] || fail "$name: ripgrep found $got"
  [ "$name" != none ] || [ "$got" = 0 ] || fail "rate 0 planted $got lines"
done <<'EOF'
none 0 quokkaflux
five 5% quokkaflux
other 0.02 Zebulon42
EOF

# Bad options exit 2 and say why; an existing corpus is never written over.
while IFS='|' read -r args message; do
  set +e
  # shellcheck disable=SC2086
  "$GEN" --out "$tmp/bad" $args 2>"$tmp/err"; rc=$?
  set -e
  [ "$rc" = 2 ] && grep -qF -e "$message" "$tmp/err" || fail "'$args': rc=$rc $(head -1 "$tmp/err")"
  [ ! -e "$tmp/bad" ] || fail "'$args' wrote a corpus"
done <<'EOF'
--size 12Q|invalid --size '12Q'
--projects 5 --sessions 3|--sessions must be at least --projects
--query-rate 2|invalid --query-rate '2'
--query a-b|--query must be ASCII letters and digits
--colour red|unknown option --colour
--seed|missing value for --seed
EOF
set +e
"$GEN" --out "$tmp/a" --projects 1 --sessions 1 --size 1K 2>"$tmp/err"; rc=$?
set -e
[ "$rc" = 1 ] && grep -q 'already exists' "$tmp/err" || fail "existing corpus: rc=$rc"
diff -r "$tmp/a/.quorel" "$tmp/b/.quorel" >/dev/null || fail "existing corpus was changed"
echo "gen-corpus checks passed"
