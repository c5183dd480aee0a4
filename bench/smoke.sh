#!/usr/bin/env bash
# The benchmarks once at tiny sizes, on the SQLite file and on the server that
# VANDREL_TEST_PG names, so that they keep building and running (CI runs this).
# The figures mean nothing at these sizes; a failure (a message box, a stock figure
# that does not add up, a failed action) fails the run. BUILD_DIR: the build folder (build).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${BUILD_DIR:-build}
[ -n "${VANDREL_TEST_PG:-}" ] || { echo "bench/smoke.sh needs VANDREL_TEST_PG (scripts/pg-test-server.sh)" >&2; exit 2; }
export QT_QPA_PLATFORM=offscreen
tiny=(--models 300 --software 300 --customers 30 --sales 30 --runs 1)
"$dir/bench/vandrel_bench" "${tiny[@]}"
"$dir/bench/vandrel_bench" --server "${tiny[@]}"
# the popup, start-up and closing on a real display too
QT_QPA_PLATFORM=xcb tests/desktop/on-x.sh "$dir/bench/vandrel_bench" "${tiny[@]}"
"$dir/bench/vandrel_counters" --models 300 --software 300 --seconds 0.5 --repeats 1 \
    --server-counters 1,4 --file-counters 2
"$dir/bench/vandrel_bench_import" --models 300 --runs 1
"$dir/bench/vandrel_bench_import" --server --models 300 --runs 1
"$dir/bench/vandrel_soak" --models 300 --rounds 3 --actions 20
"$dir/bench/vandrel_bench_journal" "$VANDREL_TEST_PG" 200 1
"$dir/bench/vandrel_bench_offline" "$VANDREL_TEST_PG" 30
# the two-tree comparison, here one tree against itself
bench/interleave.sh --rounds 1 "$dir" "$dir" -- "${tiny[@]}" > /dev/null
