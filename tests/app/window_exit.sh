#!/usr/bin/env bash
# The window of kinoset-host, ended as by Ctrl+C or a service manager
# (SIGTERM), saves its project like a closed window: the state selected on
# the command line is the one saved, and the exit status is 0.
#   window_exit.sh PROGRAM SCENE PROJECT
# Skipped (status 77) without a display.
set -u
program="$1" scene="$2" project="$3"
if [ -z "${DISPLAY:-}" ]; then
    echo "no display: skipped"
    exit 77
fi
rm -f "$project"
log="$project.log"
"$program" --scene "$scene" --project "$project" --state 3 --size 320x180 >"$log" 2>&1 &
pid=$!
# The window says "showing" once the state's transition has ended.
for _ in $(seq 1 600); do
    grep -q "kinoset-host: showing" "$log" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
if ! grep -q "kinoset-host: showing" "$log"; then
    kill "$pid" 2>/dev/null
    echo "the window did not show the set:"; cat "$log"
    exit 1
fi
kill -TERM "$pid"
wait "$pid"
status=$?
cat "$log"
if [ "$status" -ne 0 ]; then
    echo "exit status $status"
    exit 1
fi
if ! grep -q '"state": "3"' "$project"; then
    echo "the saved project does not hold state 3:"; cat "$project"
    exit 1
fi
