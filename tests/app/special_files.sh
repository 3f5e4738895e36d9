#!/usr/bin/env bash
# Inputs that a project routes to special files: a FIFO without a writer
# (whose open would block the reader for ever, and the program with it as
# it ends), a device that never ends, and a FIFO named as a video. The run
# writes its picture and ends, each input refused with a message that names
# it, within the time limit instead of hanging.
#   special_files.sh PROGRAM SCENE WORK_DIR
set -u
program="$1" scene="$2" work="$3"
rm -rf "$work"
mkdir -p "$work"
fail() { echo "FAIL: $*"; exit 1; }
mkfifo "$work/still.png" "$work/clip.mp4" || fail "cannot make FIFOs in $work"
project="$work/project.json"
cat >"$project" <<JSON
{
  "scene": "$scene",
  "settings": { "inputs": {
    "monitor1": { "source": "$work/still.png" },
    "Screen_Left": { "source": "$work/clip.mp4" }
  } }
}
JSON
output=$(timeout -k 5 60 "$program" --project "$project" --screenshot "$work/picture.png" --size 160x90 2>&1)
status=$?
echo "$output"
[ "$status" -ne 124 ] && [ "$status" -ne 137 ] || fail "the run hung (ended after 60 s)"
[ "$status" -eq 0 ] || fail "exit status $status, expected 0"
echo "$output" | grep -qF "cannot read the image file://$work/still.png: not a regular file" \
    || fail "the FIFO image was not refused by name"
echo "$output" | grep -qF "cannot play file://$work/clip.mp4: not a regular file" \
    || fail "the FIFO video was not refused by name"
[ -s "$work/picture.png" ] || fail "no picture"

# A device: read, it would never end.
cat >"$project" <<JSON
{ "scene": "$scene", "settings": { "inputs": { "monitor1": { "source": "/dev/zero.png" } } } }
JSON
ln -sf /dev/zero "$work/zero.png"
sed -i "s|/dev/zero.png|$work/zero.png|" "$project"
output=$(timeout -k 5 60 "$program" --project "$project" --screenshot "$work/picture.png" --size 160x90 2>&1)
status=$?
echo "$output"
[ "$status" -eq 0 ] || fail "exit status $status with a device, expected 0"
echo "$output" | grep -qF "cannot read the image file://$work/zero.png: not a regular file" \
    || fail "the link to a device was not refused by name"
echo "PASS"
