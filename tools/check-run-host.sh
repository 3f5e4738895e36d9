#!/usr/bin/env bash
# Proves the README's run command on this machine as a new user meets it:
# from a build folder of its own (removed first, so nothing that another
# build made can hide a missing step), once on a display, where the console
# must draw the bundled set, and once without one, where the command writes a
# picture of the set instead.
#
#   bash tools/check-run-host.sh [BUILD_DIR]      (default: build-run/)
#
# A run fails when the command exits non-zero, prints a QML error (a line of
# a document's warnings, a module that is not installed, a type that is
# unavailable), or never shows the set.
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build-run}"
rm -rf "$build"
mkdir -p "$build"
log_dir="$build/check-run-host"
mkdir -p "$log_dir"
export KINOSET_BUILD="$build"
# The icons that the runs render go to a data folder of the check's own.
export KINOSET_APP_DATA_DIR="$build/appdata"

failures=0

# Lines that the documents' engine prints for an error: "qrc:/...:12:5: ..."
# or "file:///...: ...", and the module and type errors in any form. Qt
# 5.15's notice about the Qt 5.11 form of Connections handlers is not one.
qml_errors() {
    grep -E '^(qrc|file):|is not installed|unavailable|is not a type|ReferenceError|TypeError|SyntaxError' "$1" \
        | grep -v 'Implicitly defined on.* properties in Connections are deprecated' || true
}

check() {
    local name="$1" log="$2" status="$3" shown="$4"
    local errors
    errors="$(qml_errors "$log")"
    if [ "$status" -ne 0 ]; then
        echo "check-run-host: $name: the run command exited with status $status"
    elif [ -n "$errors" ]; then
        echo "check-run-host: $name: the run printed QML errors:"
        echo "$errors"
        status=1
    elif [ "$shown" != yes ]; then
        echo "check-run-host: $name: the set was never shown"
        status=1
    else
        echo "check-run-host: $name: passed"
        return 0
    fi
    echo "--- output of the run ($log) ---"
    cat "$log"
    failures=$((failures + 1))
}

# With a display: the console, quitting once it has drawn the loaded set.
(
    source "$root/tools/xvfb.sh"
    start_xvfb "$log_dir/xvfb.log" || exit 1
    bash "$root/tools/run-host.sh" --quit-after-first-frame
) >"$log_dir/console.log" 2>&1
status=$?
shown=no
grep -q "kinoset-host: first frame drawn with studio.gltf" "$log_dir/console.log" && shown=yes
check "with a display (the console)" "$log_dir/console.log" "$status" "$shown"

# Without a display: the same command writes a picture of the set.
shot="$build/kinoset-host.png"
rm -f "$shot"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
    bash "$root/tools/run-host.sh" --quit-after-first-frame >"$log_dir/screenshot.log" 2>&1
status=$?
shown=no
if [ -s "$shot" ] && python3 "$root/tools/png-shows-picture.py" "$shot" >>"$log_dir/screenshot.log" 2>&1; then
    shown=yes
fi
check "without a display (the screenshot)" "$log_dir/screenshot.log" "$status" "$shown"

exit $((failures > 0))
