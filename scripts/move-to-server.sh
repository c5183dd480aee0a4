#!/usr/bin/env bash
# Moves a shop from its SQLite file to a PostgreSQL server: every row of the five tables,
# in the file's row order, in one transaction (all of it arrives, or nothing does).
#   scripts/move-to-server.sh data/shujuku.db "host=SERVER port=5432 dbname=vandrel user=vandrel"
# The server's tables must exist (psql -f data/pg_schema.sql) and be empty. The password, if
# the server asks for one, comes from libpq's password file (~/.pgpass or PGPASSFILE).
# Needs the sqlite3 and psql programs (Debian: sqlite3, postgresql-client).
set -euo pipefail

file=${1:-}
conninfo=${2:-}
[ -n "$file" ] && [ -n "$conninfo" ] || { sed -n '2,7p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
[ -f "$file" ] || { echo "no such file: $file" >&2; exit 1; }
command -v sqlite3 >/dev/null || { echo "sqlite3 is missing (apt-get install sqlite3)" >&2; exit 1; }
command -v psql >/dev/null || { echo "psql is missing (apt-get install postgresql-client)" >&2; exit 1; }

tables=(all1 software zhonglei client selldata)
declare -A columns=(
    [all1]="zl,xh,sj,bj,sl"
    [software]="mc,sj,bj,sl"
    [zhonglei]="mc"
    [client]="xm,dh,shj,email,dz,gzdw"
    [selldata]="mc,sj,bj,sl,zje,lr"
)
pg() { psql "$conninfo" -X -q -A -t -v ON_ERROR_STOP=1 "$@"; }

# never mix two shops' stock: the server's tables must be empty
for t in "${tables[@]}"; do
    n=$(pg -c "select count(*) from $t") || { echo "the server has no table $t: load data/pg_schema.sql first" >&2; exit 1; }
    [ "$n" -eq 0 ] || { echo "the server's table $t already holds $n rows; nothing was copied" >&2; exit 1; }
done

# the table of applied stock changes, without which the counters refuse to start
pg -c "select 1 from vandrel_applied limit 0" >/dev/null 2>&1 \
    || { echo "the server has no table vandrel_applied: load data/pg_schema.sql first" >&2; exit 1; }

# Each row goes as one line of COPY's text format, which keeps texts as they are (tabs,
# line breaks and backslashes escaped) and tells NULL (\N) from "". CSV cannot carry an
# address that holds a line "\.": the server takes that line for the end of the data.
# Each table goes through a file of its own.
bs='\'
text_row() {  # table: one expression giving the whole line of a row
    local c cols expr=""
    IFS=, read -ra cols <<< "${columns[$1]}"
    for c in "${cols[@]}"; do
        [ -z "$expr" ] || expr+=" || char(9) || "
        # a price with all 17 digits, so that it arrives as the very same number
        local v="case typeof($c) when 'real' then printf('%!.17g', $c) else cast($c as text) end"
        expr+="coalesce(replace(replace(replace(replace($v,'$bs','$bs$bs'),char(9),'${bs}t'),char(10),'${bs}n'),char(13),'${bs}r'),'${bs}N')"
    done
    echo "$expr"
}
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
for t in "${tables[@]}"; do
    sqlite3 -readonly -bail -list -noheader "$file" "select $(text_row "$t") from $t order by rowid" > "$data/$t.tsv"
done
rows() {
    for t in "${tables[@]}"; do
        echo "\\copy $t (${columns[$t]}) from '$data/$t.tsv'"
    done
}
if ! rows | pg --single-transaction -f -; then
    echo "nothing was copied: the server refused the row named above, for the reason it gives" >&2
    exit 1
fi

for t in "${tables[@]}"; do
    here=$(sqlite3 -readonly "$file" "select count(*) from $t")
    there=$(pg -c "select count(*) from $t")
    [ "$here" -eq "$there" ] || { echo "$t: $here rows in the file but $there on the server" >&2; exit 1; }
    echo "$t: $there rows"
done
