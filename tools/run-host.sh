#!/usr/bin/env bash
# Sets up, builds and starts the host program on the bundled example set.
#
#   bash tools/run-host.sh [kinoset-host options...]    e.g. --scene my.glb --state 3
#                                                       or --project show.json
#
# With a display it opens the host's window. Without one (DISPLAY not set)
# it starts an Xvfb server of its own, writes a screenshot of the set to
# build/kinoset-host.png instead (or to the file given with --screenshot),
# says so, and stops the server again; such a run saves a --project only
# when --save is given too.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KINOSET_BUILD:-$root/build}"
jobs="${KINOSET_JOBS:-$(nproc 2>/dev/null || echo 2)}"

bash "$root/tools/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$jobs" --target kinoset-host

host="$build/bin/kinoset-host"
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$build/runtime}"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    exec "$host" "$@"
fi

source "$root/tools/xvfb.sh"
start_xvfb "$build/run-host-xvfb.log"

args=("$@")
shot=""
for ((i = 0; i < ${#args[@]}; i++)); do
    if [ "${args[$i]}" = "--screenshot" ] && [ $((i + 1)) -lt ${#args[@]} ]; then
        shot="${args[$((i + 1))]}"
    fi
done
if [ -z "$shot" ]; then
    shot="$build/kinoset-host.png"
    args+=(--screenshot "$shot")
fi
echo "run-host: no display (DISPLAY is not set): started Xvfb on ${xvfb_display} and writing a screenshot to $shot instead of opening a window"
"$host" "${args[@]}"
echo "run-host: screenshot written to $shot"
