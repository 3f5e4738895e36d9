# Sourced by the window scripts of this folder: starts the program's window
# and ends it as a service manager would, once it shows the set.
#
#   show_then_terminate LOG PROGRAM [ARGUMENTS...]
#
# Runs PROGRAM with ARGUMENTS, its output in LOG, waits until it says
# "showing" (the state's transition has ended), sends it SIGTERM and sets
# `status` to its exit status. Returns 1, with the log printed, when the
# window never shows the set.
show_then_terminate() {
    local log="$1"
    shift
    "$@" >"$log" 2>&1 &
    local pid=$!
    for _ in $(seq 1 600); do
        grep -q "kinoset-host: showing" "$log" && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if ! grep -q "kinoset-host: showing" "$log"; then
        kill "$pid" 2>/dev/null
        echo "the window did not show the set:"; cat "$log"
        return 1
    fi
    kill -TERM "$pid"
    wait "$pid"
    status=$?
    cat "$log"
}
