#!/usr/bin/env bash
# Puts a backup copy in the place of the shop's database (after a crash, a damaged file).
#   restore-backup.sh BACKUP [DATABASE]
# DATABASE is by default the shujuku.db of the program folder that BACKUP's data/backup/ is in;
# when it is a symbolic link, the file it names is the database. Close the program on every
# counter first. The script refuses while anything holds the database or its journal; checks
# a copy of BACKUP (integrity_check, the program's five tables with their columns in order)
# before anything moves; sets the replaced database aside together with whatever journal
# lies beside it (-journal, -wal, -shm), so SQLite never plays an old journal onto the copy;
# then gives the checked copy the database's name, mode and group. Needs sqlite3 (Debian: sqlite3).
set -euo pipefail

usage() {
    echo "用法：$0 备份文件 [数据库文件]" >&2
    echo "先关闭每个柜台上的程序。数据库默认是备份所在的 data/backup/ 旁边的 shujuku.db。" >&2
    exit 2
}
refuse() { echo "restore-backup：没有恢复：$*" >&2; echo "restore-backup：什么也没有改动。" >&2; exit 1; }

backup=${1:-}
[ -n "$backup" ] && [ $# -le 2 ] || usage
command -v sqlite3 >/dev/null || refuse "缺少 sqlite3 程序（请安装：sudo apt-get install sqlite3）"
# the nearest folder on the way that exists: one this account may not enter is named
folder=$(dirname -- "$backup")
while [ ! -e "$folder" ] && [ "$folder" != / ] && [ "$folder" != . ]; do folder=$(dirname -- "$folder"); done
if [ -e "$folder" ] && [ ! -x "$folder" ]; then
    refuse "账户 $(id -un) 不能进入文件夹 $folder：只有组「$(stat -c %G -- "$folder")」的成员才能使用店里的数据（sudo adduser $(id -un) $(stat -c %G -- "$folder")）"
fi
[ -f "$backup" ] || refuse "没有这个备份文件：$backup"
backup=$(realpath -- "$backup")
if [ $# -eq 2 ]; then
    db=$2
else
    [ "$(basename "$(dirname "$backup")")" = backup ] \
        || refuse "备份不在 data/backup/ 里，请把数据库也写上：$0 $1 /var/lib/vandrel/shujuku.db"
    db=$(dirname "$(dirname "$backup")")/shujuku.db
fi
data=$(realpath -- "$(dirname -- "$db")")
db=$data/$(basename -- "$db")
# the program opens the file a link names, and SQLite keeps its journal beside that file
link=""
if [ -L "$db" ]; then
    link=$db
    db=$(readlink -f -- "$link") || refuse "数据库 $link 是一个链接，它指向的地方不存在"
    data=$(dirname -- "$db")
    [ -d "$data" ] || refuse "数据库 $link 是一个链接，它指向的文件夹不存在：$data"
fi
[ "$backup" != "$db" ] || refuse "备份和数据库是同一个文件"
[ -s "$backup" ] || refuse "备份文件是空的：$backup"
[ ! -e "$backup-journal" ] || refuse "备份旁边有日志文件（$backup-journal）：这不是一份做完的备份，请另选一份"

# every process that has one of these files open, by /proc (the shop's user sees its own
# processes; root sees all), and any lock on the database file
holders() {
    local p
    for p in $(find /proc/[0-9]*/fd -maxdepth 1 -type l -printf '%l\t%h\n' 2>/dev/null \
               | awk -F '\t' -v files="$(printf '%s\t' "$@")" '
                   BEGIN { n = split(files, f, "\t"); for (i = 1; i <= n; i++) if (f[i] != "") want[f[i]] = 1 }
                   ($1 in want) { split($2, part, "/"); print part[3] }' | sort -un); do
        echo "$p $(tr '\0' ' ' </proc/"$p"/cmdline 2>/dev/null | cut -c1-80)"
    done
    if [ -e "$db" ] && grep -q ":$(stat -c %i -- "$db") " /proc/locks 2>/dev/null; then
        echo "$db 上有锁"
    fi
}
busy=$(holders "$db" "$db-journal" "$db-wal" "$db-shm")
[ -z "$busy" ] || refuse "数据库正在使用，请先关闭每个柜台上的程序：
$busy"

# a copy of its own, checked before it goes anywhere near the database
work=$(mktemp "$data/.restore-XXXXXX" 2>/dev/null) || refuse "不能在 $data 里写入"
trap 'rm -f -- "$work" "$work-journal" "$work-wal" "$work-shm"' EXIT
cp -- "$backup" "$work" || refuse "无法把 $backup 复制到 $data（磁盘满了？）"
if [ -e "$backup-wal" ]; then
    cp -- "$backup-wal" "$work-wal" || refuse "无法把 $backup-wal 复制到 $data（磁盘满了？）"
fi
verdict=$(sqlite3 -bail "$work" "pragma integrity_check" 2>&1) || true
[ "$verdict" = ok ] || refuse "备份没有通过 SQLite 的完整性检查：$backup
（$verdict）"
tables=$(sqlite3 -bail "$work" "select count(*) from sqlite_master where type in ('table','view') and
    lower(name) in ('all1','software','zhonglei','client','selldata')" 2>&1) || true
[ "$tables" != 0 ] && [ -n "$tables" ] || refuse "备份里没有程序的表：$backup"
# the program reads columns by position: each table with the shop's columns, in their order
for table in all1:zl,xh,sj,bj,sl software:mc,sj,bj,sl zhonglei:mc client:xm,dh,shj,email,dz,gzdw \
             selldata:mc,sj,bj,sl,zje,lr; do
    name=${table%%:*}
    want=${table#*:}
    have=$(sqlite3 -bail "$work" "select coalesce(group_concat(lower(name), ','), '') from
        (select name from pragma_table_info('$name') order by cid)" 2>&1) || true
    [ -n "$have" ] || refuse "备份里没有表 $name：$backup"
    [ "$have" = "$want" ] || refuse "备份里的表 $name 的列是（$have），不是程序的（$want）：$backup"
done
# the program runs with a rollback journal: a copy from a WAL file becomes a plain file
mode=$(sqlite3 -bail "$work" "pragma journal_mode=DELETE" 2>&1) || true
[ "$mode" = delete ] || refuse "无法把备份设为 journal_mode=DELETE（$mode）"
[ ! -e "$work-wal" ] && [ ! -e "$work-journal" ] || refuse "检查过的副本旁边还有日志文件"
customers=$(sqlite3 -bail "$work" "select count(*) from client" 2>/dev/null || echo "?")
models=$(sqlite3 -bail "$work" "select count(*) from all1" 2>/dev/null || echo "?")

# once more, right before anything moves
busy=$(holders "$db" "$db-journal" "$db-wal" "$db-shm")
[ -z "$busy" ] || refuse "数据库正在使用，请先关闭每个柜台上的程序：
$busy"

aside=$data/replaced-$(date +%Y%m%d-%H%M%S)
n=1
while [ -e "$aside" ]; do
    n=$((n + 1))
    aside=$data/replaced-$(date +%Y%m%d-%H%M%S)-$n
done
# the mode and group of $1 for $2; without the right to give it that group, no group bits
like() {
    if [ "$(id -u)" -eq 0 ]; then
        chown --reference="$1" -- "$2"
    elif [ "$(stat -c %g -- "$1")" != "$(stat -c %g -- "$2")" ] && ! chgrp --reference="$1" -- "$2" 2>/dev/null; then
        chmod "$(printf '%o' $((0$(stat -c %a -- "$1") & ~070)))" -- "$2"
        return
    fi
    chmod --reference="$1" -- "$2"
}
moved=()
# the database first: a journal never stays behind with a database it does not belong to
for f in "$db" "$db-journal" "$db-wal" "$db-shm"; do
    if [ -e "$f" ]; then
        if [ ! -d "$aside" ]; then
            mkdir -m 700 -- "$aside"
            like "$data" "$aside"  # no more open than the database's folder
        fi
        mv -- "$f" "$aside/"
        moved+=("$(basename -- "$f")")
    fi
done
# no more readable than the file it replaces, or, with none, than the backup
if [ -e "$aside/$(basename -- "$db")" ]; then
    like "$aside/$(basename -- "$db")" "$work"
else
    like "$backup" "$work"
fi
sync -- "$work"
if ! mv -- "$work" "$db"; then
    echo "restore-backup：出错：检查过的副本没能放到数据库的位置，数据库现在不在 $db。" >&2
    echo "restore-backup：换下来的文件在 $aside/ 里，请把它们移回 $data/。" >&2
    exit 1
fi
sync -- "$data"
trap - EXIT

if [ -n "$link" ]; then
    echo "数据库是一个链接：$link -> $db"
fi
if [ ${#moved[@]} -gt 0 ]; then
    echo "已移开：${moved[*]} -> $aside/"
else
    echo "没有移开什么：$db 原来没有数据库"
fi
echo "已检查：$backup 通过了 SQLite 的完整性检查（$models 个硬件型号，$customers 个客户）"
echo "已恢复：$backup -> $db"
