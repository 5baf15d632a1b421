# Shared start of the shell-level checks, sourced first by each script:
# strict mode, a scratch folder removed on exit (a script with processes to
# stop sets its own trap, which must remove "$tmp" too) and `fail`.
set -euo pipefail
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
