#!/usr/bin/env bash
# The control file on a really full disk: the set lies on a small tmpfs (4 MB) that
# is filled to the last block, the project file elsewhere. A state added in
# the window and saved with Ctrl+S is reported as not written and kept in
# memory: once space is freed, the next Ctrl+S writes it. A state added
# and saved on exit while the disk is full fails the run (exit status 6)
# with a message naming the control file, not "saved" and status 0.
#   control_full_disk.sh PROGRAM EXAMPLE_DIR WORK_DIR
# Skipped (status 77) without a display, without xdotool (keys into the
# window) or where a tmpfs cannot be mounted (not root, or no permission).
set -u
program="$1" example="$2" work="$3"
if [ -z "${DISPLAY:-}" ]; then echo "no display: skipped"; exit 77; fi
if ! command -v xdotool >/dev/null; then echo "no xdotool: skipped"; exit 77; fi
disk="$work/disk"
mkdir -p "$disk"
umount "$disk" 2>/dev/null
if ! mount -t tmpfs -o size=4m,mode=0755 kinoset-full-disk "$disk" 2>/dev/null; then
    echo "cannot mount a tmpfs on $disk (needs root): skipped"
    exit 77
fi
pid=""
cleanup() {
    [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
    umount "$disk" 2>/dev/null
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; echo "--- output:"; cat "$log"; exit 1; }

mkdir "$disk/set"
cp "$example/studio.gltf" "$example/studio.bin" "$example/testcard.png" "$disk/set/"
control="$disk/set/studio.gltf.data/control.json"
project="$work/project.json"
log="$work/run.log"
rm -f "$project" "$log"
# The run's icon cache (its own data folder) starts empty.
[ -n "${KINOSET_APP_DATA_DIR:-}" ] && rm -rf "$KINOSET_APP_DATA_DIR/Scene3D"

fill() { dd if=/dev/zero of="$disk/filler" bs=4k 2>/dev/null; [ "$(df --output=avail "$disk" | tail -1)" -eq 0 ]; }
free() { rm -f "$disk/filler"; }
# waits until the output holds the text (a fixed string) n times
wait_log() {
    local text="$1" n="${2:-1}"
    for _ in $(seq 1 600); do
        [ "$(grep -cF -- "$text" "$log")" -ge "$n" ] && return 0
        kill -0 "$pid" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}
states() { grep -o '"id": *"[^"]*"' "$control" 2>/dev/null | wc -l; }
key() { xdotool key --clearmodifiers "$@"; }

"$program" --scene "$disk/set/studio.gltf" --project "$project" --size 640x360 >"$log" 2>&1 &
pid=$!
wait_log "kinoset-host: showing" || fail "the window did not show the set"
# The keys go to the focus window: the program's.
window=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -1)
[ -n "$window" ] && xdotool windowfocus --sync "$window" 2>/dev/null
scanned=5
# Editing on, a state added, saved to a full disk.
key ctrl+e
key Insert
wait_log "qml: added state" || fail "no state was added"
fill || fail "could not fill $disk"
key ctrl+s
wait_log "cannot write $control: No space left on device" || fail "the full disk at Ctrl+S was not reported"
wait_log "saved project $project" || fail "the project was not saved"
[ "$(states)" -eq 0 ] || fail "a control file was written to a full disk"
# The icons that could not be moved beside the scene stay in the cache.
cached=$(find "${KINOSET_APP_DATA_DIR:-/nonexistent}/Scene3D/DataCache" -name '*.bmp' 2>/dev/null | wc -l)
[ "$cached" -eq $((scanned + 1)) ] || fail "$cached icons left in the cache after the failed save"
# Space again: the next save writes the state that was kept in memory.
free
key ctrl+s
for _ in $(seq 1 300); do [ "$(states)" -eq $((scanned + 1)) ] && break; sleep 0.1; done
[ "$(states)" -eq $((scanned + 1)) ] || fail "the second Ctrl+S did not write the added state ($(states) states)"
icons=$(ls "$disk/set/studio.gltf.data/Icons" 2>/dev/null | grep -c '\.bmp$')
[ "$icons" -eq $((scanned + 1)) ] || fail "$icons icons beside the scene after the second save"
# Another state, and the disk full again at the save on exit.
key Insert
wait_log "qml: added state" 2 || fail "no second state was added"
fill || fail "could not fill $disk"
kill -TERM "$pid"
wait "$pid"
status=$?
pid=""
cat "$log"
[ "$status" -eq 6 ] || fail "exit status $status on a failed save, expected 6"
[ "$(grep -cF "cannot write $control: No space left on device" "$log")" -eq 2 ] \
    || fail "the failed write on exit was not reported"
grep -qF "not saved: $control could not be written" "$log" || fail "no summary of what was not saved"
[ "$(states)" -eq $((scanned + 1)) ] || fail "the control file changed ($(states) states)"
echo "PASS"
