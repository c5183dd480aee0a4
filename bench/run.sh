#!/usr/bin/env bash
# Builds the speed benchmarks with the project and runs one; the arguments go to it.
#   bench/run.sh [--growth|--server|--help ...]      the windows beside SQLite's C API (or libpq)
#   bench/run.sh --counters [--help ...]             many counters at once on a server and a file
#   bench/run.sh --x11 [--server ...]                the windows on a real display (Xvfb, xcb) of their own
#   bench/run.sh --soak [--rounds N --actions N ...]   memory over many windows and actions
# BUILD_DIR picks the build folder (build). On a server: VANDREL_TEST_PG (scripts/pg-test-server.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
ensure_packages "${BUILD_PACKAGES[@]}" time
dir=${BUILD_DIR:-build}
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
if ! cmake --build "$dir" --target help | grep vandrel_bench > /dev/null; then
    echo "The benchmarks need SQLite's and libpq's headers: apt-get install libsqlite3-dev libpq-dev" >&2
    exit 1
fi
cmake --build "$dir" -j"$(nproc)" --target vandrel_bench vandrel_counters vandrel_soak
if [ "${1:-}" = "--x11" ]; then
    shift
    QT_QPA_PLATFORM=xcb exec tests/desktop/on-x.sh "$dir/bench/vandrel_bench" "$@"
fi
if [ "${1:-}" = "--soak" ]; then
    shift
    export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
    exec "$dir/bench/vandrel_soak" "$@"
fi
if [ "${1:-}" = "--counters" ]; then
    shift
    exec "$dir/bench/vandrel_counters" "$@"
fi
exec "$dir/bench/vandrel_bench" "$@"
