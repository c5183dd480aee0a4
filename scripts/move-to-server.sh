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
say() { echo "move-to-server：$*"; }
refuse() { echo "move-to-server：没有复制：$*" >&2; echo "move-to-server：什么也没有复制，服务器上的表没有改动。" >&2; exit 1; }
if [ -z "$file" ] || [ -z "$conninfo" ]; then
    echo "用法：$0 数据库文件 \"host=服务器 port=5432 dbname=vandrel user=vandrel\"" >&2
    echo "先关闭每个柜台上的程序；服务器上的表要先用 pg_schema.sql 建好，而且是空的。" >&2
    exit 2
fi
[ -f "$file" ] || refuse "没有这个文件：$file"
command -v sqlite3 >/dev/null || refuse "缺少 sqlite3 程序（请安装：sudo apt-get install sqlite3）"
command -v psql >/dev/null || refuse "缺少 psql 程序（请安装：sudo apt-get install postgresql-client）"

tables=(all1 software zhonglei client selldata)
declare -A columns=(
    [all1]="zl,xh,sj,bj,sl"
    [software]="mc,sj,bj,sl"
    [zhonglei]="mc"
    [client]="xm,dh,shj,email,dz,gzdw"
    [selldata]="mc,sj,bj,sl,zje,lr"
)
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
pg() { psql "$conninfo" -X -q -A -t -v ON_ERROR_STOP=1 "$@"; }
# the server's own words follow the script's, as a detail
detail() { sed 's/^/    /' "$data/psql.err" >&2; }

# never mix two shops' stock: the server's tables must be empty
for t in "${tables[@]}"; do
    if ! n=$(pg -c "select count(*) from $t" 2>"$data/psql.err"); then
        if grep -q 'does not exist' "$data/psql.err"; then
            echo "move-to-server：没有复制：服务器上没有表 $t：请先用 psql -f pg_schema.sql 建立表。服务器的说明：" >&2
        else
            echo "move-to-server：没有复制：连不上服务器，或者读不了表 $t（$conninfo）。服务器的说明：" >&2
        fi
        detail
        refuse "见上面的说明"
    fi
    [ "$n" -eq 0 ] || refuse "服务器上的表 $t 里已经有 $n 行：只能复制到空表里，免得把两家店的数据混在一起"
done

# the table of applied stock changes, without which the counters refuse to start
pg -c "select 1 from vandrel_applied limit 0" >/dev/null 2>&1 \
    || refuse "服务器上没有表 vandrel_applied：请先用 psql -f pg_schema.sql 建立表"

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
for t in "${tables[@]}"; do
    sqlite3 -readonly -bail -list -noheader "$file" "select $(text_row "$t") from $t order by rowid" \
        >"$data/$t.tsv" 2>"$data/psql.err" \
        || { echo "move-to-server：没有复制：读不了文件里的表 $t（$file）。SQLite 的说明：" >&2; detail; refuse "见上面的说明"; }
done
rows() {
    for t in "${tables[@]}"; do
        echo "\\copy $t (${columns[$t]}) from '$data/$t.tsv'"
    done
}
if ! rows | pg --single-transaction -f - 2>"$data/psql.err"; then
    echo "move-to-server：没有复制：服务器拒绝了一行，整个复制已经撤销。服务器的说明（哪张表、第几行、为什么）：" >&2
    detail
    refuse "请改正那一行后再运行一次"
fi

for t in "${tables[@]}"; do
    here=$(sqlite3 -readonly "$file" "select count(*) from $t")
    there=$(pg -c "select count(*) from $t")
    [ "$here" -eq "$there" ] || { echo "move-to-server：出错：表 $t 在文件里有 $here 行，服务器上却有 $there 行" >&2; exit 1; }
    say "表 $t：复制了 $there 行"
done
say "全部复制完成：$file 的五张表都已经在服务器上。"
