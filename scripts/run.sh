#!/usr/bin/env bash
# Installs what is missing, builds, makes the demo database (once) and starts Vandrel.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
ensure_packages "${BUILD_PACKAGES[@]}"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)" --target vandrel demo_db
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    cat >&2 <<'TXT'
Built build/vandrel, but this machine has no display to show it on.
To run it under a virtual display (Xvfb):
    apt-get install xvfb xauth        (with sudo if you are not root)
    xvfb-run -a -s "-screen 0 1280x1024x24" build/vandrel
TXT
    exit 2
fi
exec build/vandrel
