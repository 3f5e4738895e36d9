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

source "$root/tools/xvfb.sh"
start_xvfb "$build/xvfb.log"
export QT_QPA_PLATFORM=xcb
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$build/runtime}"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

cd "$build"
ctest --output-on-failure -j "$jobs" "$@"
