#!/usr/bin/env bash
# Installs the Debian packages the project builds, tests and runs with; only what is missing.
set -euo pipefail

# Installed without recommended packages: whatever the build or the tests need is listed here, also
# where Debian only recommends it (the Qt platform plugins for offscreen and X11 runs).
packages=(
    g++ cmake ninja-build pkg-config
    libgtest-dev libgmock-dev libbenchmark-dev
    nlohmann-json3-dev libboost1.81-dev libssl-dev libsqlite3-dev libsodium-dev libcli11-dev
    libhidapi-dev libudev-dev libpng-dev zlib1g-dev libdeflate-dev libfprint-2-dev libglib2.0-dev
    libcairo2-dev fonts-liberation fonts-dejavu-core poppler-utils
    qt6-base-dev qt6-qpa-plugins qt6-image-formats-plugins xvfb xauth xdotool x11-utils
    libmagick++-dev
    clang libclang-rt-14-dev clang-format
    curl
    systemd
    chromium libyaml-cpp-dev
    libmosquitto-dev mosquitto
    prometheus
)
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}" >&2
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
