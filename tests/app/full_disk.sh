#!/usr/bin/env bash
# A screenshot run on a full disk: the program's test mode writes the
# picture under a file-size limit of 4 KiB (SIGXFSZ ignored, so that writes
# fail with EFBIG as on a full disk). The picture, 48 x 48 pixels or 6966
# bytes as a .bmp, is small enough that QFile holds it in its buffer until
# the file is closed. It cannot be written whole: the run fails with status
# 5 and a message naming the file, and the older picture stays.
#   full_disk.sh PROGRAM SCENE PICTURE
set -u
program="$1" scene="$2" picture="$3"
mkdir -p "$(dirname "$picture")"
printf 'old picture' >"$picture"
output=$(KINOSET_HOST_FILE_SIZE_LIMIT=4096 "$program" --scene "$scene" --screenshot "$picture" --size 48x48 2>&1)
status=$?
echo "$output"
fail() { echo "FAIL: $*"; exit 1; }
[ "$status" -eq 5 ] || fail "exit status $status, expected 5"
echo "$output" | grep -qF "cannot write $picture: File too large" || fail "no message naming $picture"
[ "$(cat "$picture")" = "old picture" ] || fail "the older picture was not kept"
leftovers=$(ls "$(dirname "$picture")" | grep -v "^$(basename "$picture")\$" || true)
[ -z "$leftovers" ] || fail "files left beside the picture: $leftovers"
echo "PASS"
