#!/usr/bin/env bash
# The same benchmark from two build trees in turns, so that both meet the same load of a
# shared machine, and each figure's medians side by side.
#   bench/interleave.sh [options] OLD_BUILD NEW_BUILD [FIGURE ...] [-- BENCHMARK_ARGS ...]
# OLD_BUILD, NEW_BUILD: build folders (or source trees with a build/ in them) holding
#   bench/vandrel_bench and the others, built with -DCMAKE_BUILD_TYPE=RelWithDebInfo.
# FIGURE: only the figures whose name holds one of these words (any case); all when none.
# BENCHMARK_ARGS go to each run, e.g. -- --server --runs 5, or -- --only diy.
# Options:
#   --rounds N      rounds of one run each, old and new (default 5); the order swaps every
#                   round (old new, new old, ...), so neither always runs second
#   --bench NAME    vandrel_bench (default), vandrel_counters or vandrel_bench_import
#   --limit PCT     the change that is marked (default 10)
#   --keep DIR      keeps every run's output in DIR (default: a temporary folder, removed)
# Each line: the figure, its median in the old and the new tree, new/old, and a mark where the
# two differ by more than the limit ("worse" or "better": actions per second count upwards).
# The last two columns are each tree's median ratio to its own yardstick (the C API, libpq),
# which moves less with the machine's load than a time does.
# A run that fails (a message box, stock that does not add up) is reported, and the script ends
# with 1; its figures still count.
set -euo pipefail

rounds=5
bench=vandrel_bench
limit=10
keep=""
usage() { sed -n '2,21p' "$0" | sed 's/^# \{0,1\}//'; }
while [ $# -gt 0 ]; do
    case "$1" in
    --rounds) rounds=$2; shift 2 ;;
    --bench) bench=$2; shift 2 ;;
    --limit) limit=$2; shift 2 ;;
    --keep) keep=$2; shift 2 ;;
    -h|--help) usage; exit 0 ;;
    --) break ;;
    -*) echo "unknown option $1" >&2; usage >&2; exit 2 ;;
    *) break ;;
    esac
done
[ $# -ge 2 ] || { usage >&2; exit 2; }
case "$rounds" in ''|*[!0-9]*|0) echo "--rounds needs a whole number above 0" >&2; exit 2 ;; esac

program() {
    local tree=$1
    for p in "$tree/bench/$bench" "$tree/build/bench/$bench"; do
        [ -x "$p" ] && { printf '%s\n' "$p"; return 0; }
    done
    echo "no $bench in $tree/bench or $tree/build/bench (build it: cmake --build DIR --target $bench)" >&2
    return 1
}
old=$(program "$1")
new=$(program "$2")
shift 2
figures=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    figures+=("$1")
    shift
done
[ "${1:-}" = "--" ] && shift
args=("$@")

if [ -n "$keep" ]; then
    mkdir -p "$keep"
    out=$(cd "$keep" && pwd)
else
    out=$(mktemp -d)
    trap 'rm -rf "$out"' EXIT
fi
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

# One run's figures as lines of: name TAB value TAB yardstick (or -) TAB up (1: more is better)
growth=0
for a in "${args[@]+"${args[@]}"}"; do [ "$a" = --growth ] && growth=1; done
parse() {
    awk -v growth="$growth" '
    function trim(s) { sub(/^ +/, "", s); sub(/ +$/, "", s); return s }
    function emit(name, v, base, up) { printf "%s%s\t%s\t%s\t%d\n", size, name, v, base, up }
    # --growth: the same figures at each size, told apart by it
    growth && /^database: [0-9]+ models/ { size = $2 " models: " }
    # vandrel_bench: "%-52s %9.2f ms ..." or "... MiB"
    /^[0-9 ] / && length($0) > 60 && substr($0, 53) ~ /^ +[0-9.]+ (ms|MiB)/ {
        name = trim(substr($0, 1, 52)); n = split(substr($0, 53), f, " ")
        base = (n >= 4 && f[3] ~ /^[0-9.]+$/ && f[4] == "ms") ? f[3] : "-"
        emit(name " (" f[2] ")", f[1], base, 0); next
    }
    # vandrel_counters: the table of each engine
    /^(Server|File): N counters/ { engine = tolower(substr($1, 1, length($1) - 1)); next }
    engine != "" && /^ *[0-9]+ \|/ {
        split($0, c, "|"); n = trim(c[1]); split(c[2], t, " "); split(c[3], l, " "); split(c[4], pl, " ")
        p = engine " " n " counters: "
        emit(p "actions/s", t[1], t[2], 1); emit(p "p50 (ms)", l[1], pl[2], 0); emit(p "p99 (ms)", l[3], pl[1], 0)
        next
    }
    engine != "" && /p99 by action, store/ {
        s = $0; sub(/^[^:]*: /, "", s); k = split(s, kinds, ", ")
        for (i = 1; i <= k; ++i) {
            m = split(kinds[i], w, " ")   # name words, store, "/", plain
            kind = w[1]; for (j = 2; j <= m - 3; ++j) kind = kind " " w[j]
            emit(p "p99 " kind " (ms)", w[m - 2], w[m], 0)
        }
        next
    }
    # vandrel_bench_import: "what  N rows  vandrel-data X ms   yardstick Y ms ..."
    / rows +vandrel-data +[0-9.]+ ms/ {
        i = index($0, " rows"); head = trim(substr($0, 1, i - 1)); sub(/ +[0-9]+$/, "", head)
        s = substr($0, index($0, "vandrel-data") + 12); nf = split(s, f, " ")
        base = "-"; for (j = 3; j <= nf; ++j) if (f[j] == "ms" && f[j - 1] ~ /^[0-9.]+$/ && j > 2) { base = f[j - 1]; break }
        emit("import, " head " (ms)", f[1], base, 0); where = head; sub(/:.*/, "", where); next
    }
    /^peak memory of vandrel-data: / {
        emit("import, " where ": peak memory, new models (MiB)", $5, "-", 0)
        if ($9 ~ /^[0-9.]+$/) emit("import, " where ": peak memory, replacing them (MiB)", $9, "-", 0)
        next
    }
    ' "$1"
}

failed=0
run() {
    local which=$1 prog=$2 round=$3
    local log="$out/$which.$round.txt"
    local t0=$SECONDS
    local rc=0
    "$prog" "${args[@]}" >"$log" 2>"$out/$which.$round.err" || rc=$?
    if [ "$rc" -ne 0 ]; then
        echo "  $which round $round FAILED (exit $rc): $(grep -m3 -i 'fail\|wrong\|error' "$out/$which.$round.err" "$log" | tr '\n' ' ')" >&2
        failed=1
    fi
    parse "$log" >"$out/$which.$round.tsv"
    printf '  %s round %d: %d figures, %d s\n' "$which" "$round" "$(wc -l <"$out/$which.$round.tsv")" $((SECONDS - t0)) >&2
}

echo "old: $old" >&2
echo "new: $new" >&2
echo "$bench ${args[*]:-}; $rounds rounds, in turns; outputs in $out" >&2
for ((r = 1; r <= rounds; ++r)); do
    if [ $((r % 2)) -eq 1 ]; then
        run old "$old" "$r"
        run new "$new" "$r"
    else
        run new "$new" "$r"
        run old "$old" "$r"
    fi
done

# The medians, figure by figure, in the order the benchmark printed them.
filter=$(printf '%s\n' "${figures[@]+"${figures[@]}"}" | tr 'A-Z' 'a-z')
{
    for f in "$out"/old.*.tsv; do sed 's/^/old\t/' "$f"; done
    for f in "$out"/new.*.tsv; do sed 's/^/new\t/' "$f"; done
} | awk -F'\t' -v limit="$limit" -v filter="$filter" -v rounds="$rounds" '
    function median(list,   n, a, i, j, x) {
        n = split(list, a, " ")
        for (i = 2; i <= n; ++i) { x = a[i] + 0; for (j = i - 1; j >= 1 && a[j] + 0 > x; --j) a[j + 1] = a[j]; a[j + 1] = x }
        if (n == 0) return ""
        return n % 2 ? a[(n + 1) / 2] + 0 : (a[n / 2] + a[n / 2 + 1]) / 2
    }
    function wanted(name,   n, w, i, low) {
        if (filter == "") return 1
        low = tolower(name); n = split(filter, w, "\n")
        for (i = 1; i <= n; ++i) if (w[i] != "" && index(low, w[i])) return 1
        return 0
    }
    {
        side = $1; name = $2
        if (!(name in seen)) { seen[name] = 1; order[++count] = name }
        up[name] = $5
        v[side, name] = v[side, name] " " $3
        if ($4 != "-" && $4 + 0 > 0) r[side, name] = r[side, name] " " ($3 / $4)
    }
    END {
        printf "%-62s %10s %10s %8s %-8s %9s %9s\n", "figure (median of " rounds " rounds)", "old", "new", "new/old", "", "old/base", "new/base"
        for (k = 1; k <= count; ++k) {
            name = order[k]
            if (!wanted(name)) continue
            o = median(v["old", name]); n = median(v["new", name])
            ratio = ""; mark = ""
            if (o != "" && n != "" && o > 0) {
                q = n / o; ratio = sprintf("%.2fx", q)
                if (q > 1 + limit / 100 || q < 1 - limit / 100)
                    mark = ((q > 1) == (up[name] == 1)) ? "better" : "worse"
            }
            ob = median(r["old", name]); nb = median(r["new", name])
            printf "%-62s %10s %10s %8s %-8s %9s %9s\n", name, o == "" ? "-" : sprintf("%.2f", o),
                   n == "" ? "-" : sprintf("%.2f", n), ratio, mark,
                   ob == "" ? "" : sprintf("%.2fx", ob), nb == "" ? "" : sprintf("%.2fx", nb)
        }
    }'
exit "$failed"
