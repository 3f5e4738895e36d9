# Sourced by the test and run scripts: starts one Xvfb server on a display
# number of its own, exports DISPLAY, and stops the server when the script
# exits, whatever the outcome.
#
#   source tools/xvfb.sh
#   start_xvfb LOGFILE      # sets xvfb_display, e.g. ":99"

xvfb_pid=""

stop_xvfb() {
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
        xvfb_pid=""
    fi
}

start_xvfb() {
    local log="$1"
    local display=99
    while [ -e "/tmp/.X${display}-lock" ] || [ -e "/tmp/.X11-unix/X${display}" ]; do
        display=$((display + 1))
    done
    Xvfb ":${display}" -screen 0 1920x1080x24 -nolisten tcp >"$log" 2>&1 &
    xvfb_pid=$!
    trap stop_xvfb EXIT
    # Ready when it answers; give up when it has died.
    for _ in $(seq 1 100); do
        if xdpyinfo -display ":${display}" >/dev/null 2>&1; then
            export DISPLAY=":${display}"
            xvfb_display=":${display}"
            return 0
        fi
        if ! kill -0 "$xvfb_pid" 2>/dev/null; then
            break
        fi
        sleep 0.1
    done
    echo "Xvfb failed to start; see $log" >&2
    return 1
}
