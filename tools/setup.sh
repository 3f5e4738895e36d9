#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the host program
# need. Idempotent: it asks apt only for what is missing, and runs
# `apt-get update` once, only when something is.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config
    qtbase5-dev qtbase5-dev-tools qtdeclarative5-dev qtdeclarative5-dev-tools
    qtbase5-private-dev qtdeclarative5-private-dev libqt5opengl5-dev
    qt5-image-formats-plugins
    qml-module-qtquick2 qml-module-qtquick-window2 qml-module-qtqml-models2
    qml-module-qtquick-controls qml-module-qtquick-layouts qml-module-qtquick-dialogs
    qml-module-qttest
    libqt5gamepad5-dev qml-module-qtgamepad
    qtmultimedia5-dev libqt5multimedia5-plugins qml-module-qtmultimedia
    gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav
    libgstreamer1.0-dev gstreamer1.0-tools gstreamer1.0-plugins-ugly
    libopencv-dev
    clang libclang-rt-14-dev
    libassimp-dev assimp-utils rapidjson-dev
    libgl1-mesa-dri libgl1-mesa-dev mesa-utils xvfb xauth x11-utils
    python3 xdotool
)

missing=()
for pkg in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$pkg")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
