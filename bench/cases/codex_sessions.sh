# The session list of one Codex project: every rollout of the store is
# read to find the project's ones (there is no index by folder), against
# counting the lines of every rollout.
title="load_provider_sessions, one Codex project"
commands="load_provider_sessions"
caches="cold warm"
cmd=(env CODEX_HOME="$CODEX_DIR" "$INVOKE" load_provider_sessions
     "$(jq -cn --arg p "codex://$CODEX_PROJECT" '{provider: "codex", projectPath: $p}')")
ref=(wc -l --files0-from="$CODEX_FILES_LIST")
ref_label="wc -l (all rollouts)"
