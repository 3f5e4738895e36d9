#!/bin/bash
# Makes host/remote/panel.png, the web panel as a tablet shows it: the host
# program on the example set with its remote control on loopback, and
# Debian's chromium, headless, taking a picture of the panel.
#   bash host/remote/make-panel-picture.sh [BUILD_DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
host="${1:-$root/build}/bin/kinoset-host"
port=18300
token="demo-panel-token"
work="$(mktemp -d)"
export KINOSET_APP_DATA_DIR="$work/appdata"
host_pid=""
cleanup() {
    if [ -n "$host_pid" ]; then kill "$host_pid" 2>/dev/null || true; wait "$host_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
source "$root/tools/xvfb.sh"
start_xvfb "$work/xvfb.log"
trap 'cleanup; stop_xvfb' EXIT
"$host" --remote "127.0.0.1:$port" --remote-token "$token" --input Screen_Left=pattern >"$work/host.log" 2>&1 &
host_pid=$!
for _ in $(seq 1 120); do
    if curl -sf -H "Authorization: Bearer $token" "http://127.0.0.1:$port/api/show" | grep -q '"icon":"/api'; then
        break
    fi
    sleep 0.5
done
flags=(--headless --disable-gpu --disable-quic --no-first-run --disable-background-networking
       --disable-component-update --disable-sync --hide-scrollbars --user-data-dir="$work/profile"
       --window-size=1024,560 --virtual-time-budget=3000)
# Chromium will not start as root with its sandbox; users are not root.
if [ "$(id -u)" -eq 0 ]; then flags+=(--no-sandbox); fi
chromium "${flags[@]}" --screenshot="$root/host/remote/panel.png" "http://127.0.0.1:$port/?token=$token" 2>/dev/null
echo "wrote $root/host/remote/panel.png"
