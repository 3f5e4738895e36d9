#!/usr/bin/env bash
# The window of kinoset-host, ended as by Ctrl+C or a service manager
# (SIGTERM), saves its project like a closed window: the state selected on
# the command line is the one saved, and the exit status is 0.
#   window_exit.sh PROGRAM SCENE PROJECT
# Skipped (status 77) without a display.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/window_run.sh"
program="$1" scene="$2" project="$3"
if [ -z "${DISPLAY:-}" ]; then
    echo "no display: skipped"
    exit 77
fi
rm -f "$project"
log="$project.log"
show_then_terminate "$log" "$program" --scene "$scene" --project "$project" --state 3 --size 320x180 || exit 1
if [ "$status" -ne 0 ]; then
    echo "exit status $status"
    exit 1
fi
if ! grep -q '"state": "3"' "$project"; then
    echo "the saved project does not hold state 3:"; cat "$project"
    exit 1
fi
