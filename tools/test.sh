#!/usr/bin/env bash
# Sets up, builds and runs every test: the README's test command.
#
#   bash tools/test.sh [--sanitize] [ctest arguments...]
#
# After configuring, tools/check-setup.py checks that tools/setup.sh installs
# every Debian package the build found and every Qt QML module a document
# imports, so that a package missing from setup.sh fails here even on a
# machine that happens to have it.
#
# --sanitize builds with -fsanitize=address,undefined into build-sanitize/
# (KINOSET_SANITIZE_BUILD overrides) and runs the whole suite there; any
# report of the sanitizers fails the test that made it (the options and
# suppressions are in tools/sanitizers/).
#
# Rendering tests need an X display with OpenGL; one Xvfb server serves the
# whole run (one per test would race when tests run in parallel) and is
# stopped at the end, whatever the outcome.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${KINOSET_JOBS:-$(nproc 2>/dev/null || echo 2)}"

sanitize=0
if [ "${1:-}" = "--sanitize" ]; then
    sanitize=1
    shift
fi

bash "$root/tools/setup.sh"

if [ "$sanitize" -eq 1 ]; then
    build="${KINOSET_SANITIZE_BUILD:-$root/build-sanitize}"
    flags="-fsanitize=address,undefined -fno-omit-frame-pointer"
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" \
        -DCMAKE_SHARED_LINKER_FLAGS="$flags" -DCMAKE_MODULE_LINKER_FLAGS="$flags"
    source "$root/tools/sanitizers/options.sh"
else
    build="${KINOSET_BUILD:-$root/build}"
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
python3 "$root/tools/check-setup.py" "$build"
cmake --build "$build" -j "$jobs"

source "$root/tools/xvfb.sh"
start_xvfb "$build/xvfb.log"
export QT_QPA_PLATFORM=xcb
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$build/runtime}"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

cd "$build"
ctest --output-on-failure -j "$jobs" "$@"
