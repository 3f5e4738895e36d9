#!/bin/bash
# Makes the pictures of README.md with the host program's headless mode,
# from the bundled sets (build first: bash tools/test.sh or tools/run-host.sh).
#   bash docs/make-pictures.sh [BUILD_DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
host="${1:-$root/build}/bin/kinoset-host"
# The state icons rendered on the way go to a data folder of their own.
export KINOSET_APP_DATA_DIR="$(mktemp -d)"
trap 'rm -rf "$KINOSET_APP_DATA_DIR"' EXIT
cd "$root"
"$host" --contact-sheet docs/studio-sheet.png --size 192x108
"$host" --scene examples/talkshow/talkshow.gltf --state Wide --contact-sheet docs/talkshow-sheet.png \
        --states-json docs/talkshow-states.json --size 192x108
"$host" --project examples/talkshow/project.json --screenshot docs/talkshow-project.png --size 640x360
"$host" --scene examples/talkshow/talkshow.gltf --state Host --screenshot docs/talkshow-host.png --size 640x360
