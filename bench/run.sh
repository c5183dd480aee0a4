#!/usr/bin/env bash
# Builds the speed benchmark with the project and runs it; the arguments go to it
# (--growth for 1,000 / 10,000 / 100,000 models, --help for the rest).
# BUILD_DIR picks the build folder (build).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
ensure_packages "${BUILD_PACKAGES[@]}"
dir=${BUILD_DIR:-build}
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
if ! cmake --build "$dir" --target help | grep vandrel_bench > /dev/null; then
    echo "The benchmark needs SQLite's header: apt-get install libsqlite3-dev" >&2
    exit 1
fi
cmake --build "$dir" -j"$(nproc)" --target vandrel_bench
exec "$dir/bench/vandrel_bench" "$@"
