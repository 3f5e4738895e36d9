#!/usr/bin/env bash
# Sets up, builds and runs every test: the README's test command.
#
#   bash tools/test.sh [ctest arguments...]
#
# Rendering tests need an X display with OpenGL; one Xvfb server serves the
# whole run (one per test would race when tests run in parallel) and is
# stopped at the end, whatever the outcome.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KINOSET_BUILD:-$root/build}"
jobs="$(nproc 2>/dev/null || echo 2)"

bash "$root/tools/setup.sh"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j "$jobs"

xvfb_pid=""
cleanup() {
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
}
trap cleanup EXIT

# A display number of our own: the first one without a lock file.
display=99
while [ -e "/tmp/.X${display}-lock" ] || [ -e "/tmp/.X11-unix/X${display}" ]; do
    display=$((display + 1))
done
Xvfb ":${display}" -screen 0 1920x1080x24 -nolisten tcp >"$build/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 100); do
    if xdpyinfo -display ":${display}" >/dev/null 2>&1; then
        break
    fi
    if ! kill -0 "$xvfb_pid" 2>/dev/null; then
        echo "Xvfb failed to start; see $build/xvfb.log" >&2
        exit 1
    fi
    sleep 0.1
done
export DISPLAY=":${display}"
export QT_QPA_PLATFORM=xcb
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$build/runtime}"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

cd "$build"
ctest --output-on-failure -j "$jobs" "$@"
