#!/usr/bin/env bash
# A full disk from the outside, on a small tmpfs mounted in a mount
# namespace of this script's own: a rename that finds no room leaves the
# session log byte for byte as it was, and a delete whose Trash record
# cannot be written leaves the log where it was, with no empty record
# behind. Skipped (with a message) where no namespace can be made.
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
INVOKE="$LOREVANE_BIN_DIR/lorevane-invoke"

if [ "${1:-}" != inside ]; then
  for how in "unshare -m" "unshare -rm"; do
    if $how true 2>/dev/null; then
      $how bash "$0" inside
      exit $?
    fi
  done
  echo "full_disk: skipped: no mount namespace can be made here"
  exit 0
fi

disk="$tmp/disk"
mkdir -p "$disk"
if ! mount -t tmpfs -o size=512k tmpfs "$disk" 2>"$tmp/err"; then
  echo "full_disk: skipped: no tmpfs can be mounted here: $(cat "$tmp/err")"
  exit 0
fi
trap 'umount "$disk" 2>/dev/null; rm -rf "$tmp"' EXIT

export HOME="$disk/home" XDG_DATA_HOME="$disk/home/.local/share"
unset QUOREL_CONFIG_DIR
id=0f1e2d3c-aaaa-bbbb-cccc-1234567890ab
proj="$HOME/.quorel/projects/-w-app"
mkdir -p "$proj" "$XDG_DATA_HOME/Trash/files" "$XDG_DATA_HOME/Trash/info"
log="$proj/$id.jsonl"
for n in 1 2 3; do
  printf '{"type":"user","sessionId":"%s","uuid":"u%s","timestamp":"2025-01-01T00:00:0%sZ","cwd":"/w/app","message":{"role":"user","content":"prompt %s"}}\n' \
    "$id" "$n" "$n" "$n"
done >"$log"
# One more line fills the log's last page but a byte: whatever a rename
# appends needs a page the disk no longer has.
pad=$((4095 - $(stat -c %s "$log") - 40))
printf '{"type":"progress","pad":"%s"}\n' "$(head -c "$pad" /dev/zero | tr '\0' x)" >>"$log"
[ $(($(stat -c %s "$log") % 4096)) -ge 4000 ] || fail "log of $(stat -c %s "$log") bytes"
cp "$log" "$tmp/before"
# Every free block taken.
dd if=/dev/zero of="$disk/fill" bs=4k 2>/dev/null || true
[ "$(df --output=avail -B1 "$disk" | tail -n 1 | tr -d ' ')" = 0 ] || fail "the disk is not full"

rc=0
"$INVOKE" rename_session_native "{\"filePath\":\"$log\",\"newTitle\":\"A title long enough to need a block of its own\"}" \
  >"$tmp/out" 2>"$tmp/err" || rc=$?
[ "$rc" = 1 ] || fail "rename on a full disk: exit $rc, $(cat "$tmp/out")"
[[ "$(cat "$tmp/err")" == "I/O error: "* ]] || fail "rename error: $(cat "$tmp/err")"
cmp "$tmp/before" "$log" || fail "the log changed"

rc=0
"$INVOKE" delete_session "{\"filePath\":\"$log\"}" >"$tmp/out" 2>"$tmp/err" || rc=$?
[ "$rc" = 1 ] || fail "delete on a full disk: exit $rc, $(cat "$tmp/out")"
[[ "$(cat "$tmp/err")" == "Failed to delete session file: Trash failed: "* ]] || fail "delete error: $(cat "$tmp/err")"
cmp "$tmp/before" "$log" || fail "the log is not where it was"
[ -z "$(ls -A "$XDG_DATA_HOME/Trash/info")" ] || fail "records left: $(ls -l "$XDG_DATA_HOME/Trash/info")"
[ -z "$(ls -A "$XDG_DATA_HOME/Trash/files")" ] || fail "entries left: $(ls -A "$XDG_DATA_HOME/Trash/files")"

# With room again both work.
rm "$disk/fill"
"$INVOKE" rename_session_native "{\"filePath\":\"$log\",\"newTitle\":\"Room again\"}" >/dev/null
[ "$(tail -n 1 "$log" | jq -r .customTitle)" = "Room again" ] || fail "rename with room: $(tail -n 1 "$log")"
"$INVOKE" delete_session "{\"filePath\":\"$log\"}" >/dev/null
grep -qx "Path=$log" "$XDG_DATA_HOME/Trash/info/$id.jsonl.trashinfo" || fail "no record after a delete with room"
echo "full_disk: ok"
