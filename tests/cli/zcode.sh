#!/usr/bin/env bash
# The Z Code reader from the outside: without a store a message load says
# so; on the fixture store a session path needs its "#", a project lists the
# same sessions with and without its scheme (and none under the scheme in
# capitals), a long title is cut at 80 characters, and the search finds a
# "%" literally and a quoted accented letter, which SQL narrowing cannot.
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
BIN="$LOREVANE_BIN_DIR/lorevane-invoke"
unset ZCODE_HOME

export HOME="$tmp/empty"
mkdir -p "$HOME"
expect_error load_provider_messages '{"provider":"zcode","sessionPath":"zcode:///w/app#s1"}' "Z Code db not found"

export HOME="$tmp/home"
cp -a "$LOREVANE_SOURCE_DIR/tests/fixtures/zcode/home" "$HOME"
expect_error load_provider_messages '{"provider":"zcode","sessionPath":"zcode:///w/app"}' \
  "Invalid Z Code session path: zcode:///w/app"

sessions() { "$BIN" load_provider_sessions "{\"provider\":\"zcode\",\"projectPath\":\"$1\"}"; }
listed=$(sessions "zcode:///w/app")
[ "$(jq -c '[.[].session_id]' <<<"$listed")" = '["zcode:///w/app#s1","zcode:///w/app#s2","zcode:///w/app#s5"]' ] ||
  fail "sessions: $listed"
[ "$(sessions /w/app)" = "$listed" ] || fail "the bare directory lists otherwise: $(sessions /w/app)"
[ "$(sessions "ZCODE:///w/app")" = '[]' ] || fail "capital scheme: $(sessions "ZCODE:///w/app")"
want_title="$(python3 -c 'print(("lanterns" * 11)[:80] + "\u2026")')"
[ "$(jq -r '.[1].summary' <<<"$listed")" = "$want_title" ] || fail "long title: $(jq -r '.[1].summary' <<<"$listed")"
[ "$(jq -r '.[2].summary, .[2].is_renamed' <<<"$listed")" = "The word letter
false" ] || fail "blank runs and Custom: $(jq -c '.[2]' <<<"$listed")"

search() { "$BIN" search_all_providers "$(jq -nc --arg q "$1" '{"query":$q,"activeProviders":["zcode"]}')"; }
pct=$(search "50%")
[ "$(jq -c '[.[] | [.uuid, .projectName, .content[0].text]]' <<<"$pct")" = \
  '[["b1","app","Is 50% of the lantern budget spent?"]]' ] || fail "50%: $pct"
quoted=$(search '"é"')
[ "$(jq -c '[.[] | .uuid]' <<<"$quoted")" = '["e1"]' ] || fail "quoted é: $quoted"
echo "zcode: ok"
