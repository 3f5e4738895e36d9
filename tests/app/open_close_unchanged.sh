#!/usr/bin/env bash
# The bundled talk-show project opened in the window and ended without a
# change (the program saves on the way out, as after "Quit"): every file
# of the set and the project is as it was, byte for byte.
#   open_close_unchanged.sh PROGRAM TALKSHOW_DIR WORK_DIR
# Skipped (status 77) without a display.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/window_run.sh"
program="$1" source="$2" work="$3"
if [ -z "${DISPLAY:-}" ]; then
    echo "no display: skipped"
    exit 77
fi
rm -rf "$work"
mkdir -p "$work"
cp -r "$source"/. "$work"/
before="$work.before"
(cd "$work" && find . -type f | sort | xargs -d '\n' md5sum) >"$before"
log="$work.log"
show_then_terminate "$log" "$program" --project "$work/project.json" --size 320x180 || exit 1
if [ "$status" -ne 0 ]; then
    echo "exit status $status"
    exit 1
fi
# Icons the set had none of are rendered and kept beside it; every file
# that was there stays as it was.
if ! (cd "$work" && md5sum --quiet -c "$before"); then
    echo "files changed by opening and closing the project"
    diff -u "$source/project.json" "$work/project.json"
    exit 1
fi
grep -q "unchanged, nothing written" "$log" || { echo "the save did not find the project unchanged"; exit 1; }
