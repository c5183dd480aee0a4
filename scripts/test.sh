#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test headless, in passes:
#   file         the suite on the SQLite file, as built for the shop (build/)
#   real display the tests of tests/desktop on X servers of their own (Xvfb, started by them)
#   shop's user  the cases about file modes, as the shop's unprivileged user and as a second
#                account of its group (…:shop-user, …:second-user)
#   sanitizers   all of it again built with AddressSanitizer and UndefinedBehaviorSanitizer
# The build's output is kept in a log and shown only when the build fails. The end is one
# summary: each pass with its result, and the skipped cases counted by reason.
#   scripts/test.sh           every pass
#   scripts/test.sh --quick   the passes of the plain build only
set -uo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${DESKTOP_TEST_PACKAGES[@]}" || exit 1

jobs=${JOBS:-$(nproc)}  # JOBS=8 on a machine shared with others
results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT
summary=()
failed=0

build() {  # folder, extra cmake arguments...
    local dir=$1; shift
    local log=$results/build-$(basename "$dir").log
    echo "-- building $dir/ (the output goes to a log, shown if it fails)"
    if ! { cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" && cmake --build "$dir" -j"$jobs"; } >"$log" 2>&1; then
        tail -n 60 "$log" >&2
        echo "-- the build of $dir/ failed (above: the end of its output)" >&2
        return 1
    fi
}

pass() {  # name, build folder, ctest arguments...
    local name=$1 dir=$2; shift 2
    local n=${#summary[@]}
    echo
    echo "== pass: $name ($dir/) =="
    QT_QPA_PLATFORM=offscreen ctest --test-dir "$dir" --output-on-failure --no-tests=error -j"$jobs" \
        --output-junit "$results/$n.xml" "$@" 2>&1 \
        | tee "$results/$n.out" | grep --line-buffered -vE '^ *Start +[0-9]+:|^Test project|^Internal ctest'
    if [ "${PIPESTATUS[0]}" -eq 0 ]; then
        summary+=("$name: $(grep -E '^[0-9]+% tests passed' "$results/$n.out")")
    else
        failed=1
        summary+=("$name: FAILED: $(grep -E 'tests passed|No tests were found' "$results/$n.out" | tail -n 1)")
    fi
}

if build build; then
    pass "file" build -LE desktop -E ':(shop|second)-user$'
    pass "real display" build -L desktop
    pass "shop's user" build -R ':(shop|second)-user$'
else
    failed=1
    summary+=("file, real display, shop's user: not run, the build failed")
fi
if [ "${1:-}" != "--quick" ]; then
    # Qt and fontconfig keep caches until exit: leaks are not what this pass looks for
    export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    if build build-sanitize -DVANDREL_SANITIZE=ON; then
        pass "sanitizers" build-sanitize
    else
        failed=1
        summary+=("sanitizers: not run, the build failed")
    fi
fi

echo
echo "== summary =="
printf '%s\n' "${summary[@]}"
# QtTest's "SKIP   : tst_x::case(row) reason" lines, from the test output ctest kept
skips=$(cat "$results"/*.xml 2>/dev/null | grep -E '^SKIP   : ' \
        | sed -E 's/^SKIP   : [^ ]*::[^(]*\(([^()]*|[^()]*\([^()]*\)[^()]*)\) //' \
        | sed -e 's/&quot;/"/g' -e "s/&apos;/'/g" -e 's/&lt;/</g' -e 's/&gt;/>/g' -e 's/&amp;/\&/g' \
        | sort | uniq -c | sort -rn)
if [ -n "$skips" ]; then
    echo "skipped cases, by reason ($(echo "$skips" | awk '{ n += $1 } END { print n }') in all):"
    echo "$skips"
else
    echo "skipped cases: none"
fi
exit $failed
