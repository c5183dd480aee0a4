#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test headless:
# once as built for the shop, once with AddressSanitizer and UndefinedBehaviorSanitizer.
# The tests in tests/desktop run on X servers of their own (Xvfb, started and stopped by them).
#   scripts/test.sh           both runs
#   scripts/test.sh --quick   the plain run only
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${DESKTOP_TEST_PACKAGES[@]}"

jobs=$(nproc)
run_suite() {  # build folder, extra cmake arguments...
    local dir=$1; shift
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
    cmake --build "$dir" -j"$jobs"
    QT_QPA_PLATFORM=offscreen ctest --test-dir "$dir" --output-on-failure --no-tests=error -j"$jobs"
}

run_suite build
if [ "${1:-}" != "--quick" ]; then
    # Qt and fontconfig keep caches until exit: leaks are not what this run looks for
    ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        run_suite build-sanitize -DVANDREL_SANITIZE=ON
fi
