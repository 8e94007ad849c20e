#!/usr/bin/env bash
# Installs what is missing, builds MORNET and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORNET_BUILD_TESTS=OFF -DMORNET_BUILD_BENCH=OFF
cmake --build build --target mornet
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No desktop session found: starting MORNET on a virtual display (xvfb-run)."
    exec xvfb-run -a build/mornet
fi
exec build/mornet
