# The message search for a word in about half of all lines: nearly every
# line the screen lets through is a hit, so its cost must be the scan and
# the hundred conversions of the answer, with no work per hit beyond
# reading the line's time.
word="the"
title="search_messages over the corpus, very common word \"$word\""
source "$CASES_DIR/search_word.inc"
