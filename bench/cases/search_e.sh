# The message search for one letter, in nearly every line: the screen lets
# every line through and nearly every message is a hit.
word="e"
title="search_messages over the corpus, one letter \"$word\""
source "$CASES_DIR/search_word.inc"
