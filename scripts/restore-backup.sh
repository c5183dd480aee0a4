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

usage() { sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
refuse() { echo "restore-backup: $*" >&2; echo "restore-backup: nothing was changed" >&2; exit 1; }

backup=${1:-}
[ -n "$backup" ] && [ $# -le 2 ] || usage
command -v sqlite3 >/dev/null || refuse "sqlite3 is missing (apt-get install sqlite3)"
[ -f "$backup" ] || refuse "no such backup file: $backup"
backup=$(realpath -- "$backup")
if [ $# -eq 2 ]; then
    db=$2
else
    [ "$(basename "$(dirname "$backup")")" = backup ] \
        || refuse "name the database too: $0 $1 /opt/vandrel/data/shujuku.db"
    db=$(dirname "$(dirname "$backup")")/shujuku.db
fi
data=$(realpath -- "$(dirname -- "$db")")
db=$data/$(basename -- "$db")
# the program opens the file a link names, and SQLite keeps its journal beside that file
link=""
if [ -L "$db" ]; then
    link=$db
    db=$(readlink -f -- "$link") || refuse "$link is a link that leads nowhere"
    data=$(dirname -- "$db")
    [ -d "$data" ] || refuse "$link is a link into a folder that is not there: $data"
fi
[ "$backup" != "$db" ] || refuse "the backup and the database are the same file"
[ -s "$backup" ] || refuse "the backup is empty: $backup"
[ ! -e "$backup-journal" ] || refuse "a journal lies beside the backup ($backup-journal): it was not a finished copy; pick another"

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
        echo "a lock on $db"
    fi
}
busy=$(holders "$db" "$db-journal" "$db-wal" "$db-shm")
[ -z "$busy" ] || refuse "the database is in use; close the program on every counter first:
$busy"

# a copy of its own, checked before it goes anywhere near the database
work=$(mktemp "$data/.restore-XXXXXX" 2>/dev/null) || refuse "cannot write in $data"
trap 'rm -f -- "$work" "$work-journal" "$work-wal" "$work-shm"' EXIT
cp -- "$backup" "$work" || refuse "cannot copy $backup into $data (a full disk?)"
if [ -e "$backup-wal" ]; then
    cp -- "$backup-wal" "$work-wal" || refuse "cannot copy $backup-wal into $data (a full disk?)"
fi
verdict=$(sqlite3 -bail "$work" "pragma integrity_check" 2>&1) || true
[ "$verdict" = ok ] || refuse "the backup does not pass SQLite's integrity check: $backup
$verdict"
tables=$(sqlite3 -bail "$work" "select count(*) from sqlite_master where type in ('table','view') and
    lower(name) in ('all1','software','zhonglei','client','selldata')" 2>&1) || true
[ "$tables" != 0 ] && [ -n "$tables" ] || refuse "the backup holds none of the program's tables: $backup"
# the program reads columns by position: each table with the shop's columns, in their order
for table in all1:zl,xh,sj,bj,sl software:mc,sj,bj,sl zhonglei:mc client:xm,dh,shj,email,dz,gzdw \
             selldata:mc,sj,bj,sl,zje,lr; do
    name=${table%%:*}
    want=${table#*:}
    have=$(sqlite3 -bail "$work" "select coalesce(group_concat(lower(name), ','), '') from
        (select name from pragma_table_info('$name') order by cid)" 2>&1) || true
    [ -n "$have" ] || refuse "the backup has no table $name: $backup"
    [ "$have" = "$want" ] || refuse "the backup's table $name has the columns ($have), not the program's ($want): $backup"
done
# the program runs with a rollback journal: a copy from a WAL file becomes a plain file
mode=$(sqlite3 -bail "$work" "pragma journal_mode=DELETE" 2>&1) || true
[ "$mode" = delete ] || refuse "the backup could not be set to journal_mode=DELETE: $mode"
[ ! -e "$work-wal" ] && [ ! -e "$work-journal" ] || refuse "the checked copy still has a journal beside it"
customers=$(sqlite3 -bail "$work" "select count(*) from client" 2>/dev/null || echo "?")
models=$(sqlite3 -bail "$work" "select count(*) from all1" 2>/dev/null || echo "?")

# once more, right before anything moves
busy=$(holders "$db" "$db-journal" "$db-wal" "$db-shm")
[ -z "$busy" ] || refuse "the database is in use; close the program on every counter first:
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
    echo "restore-backup: the checked copy could not take the database's place; the replaced files are in $aside/" >&2
    exit 1
fi
sync -- "$data"
trap - EXIT

if [ -n "$link" ]; then
    echo "Followed the link: $link -> $db"
fi
if [ ${#moved[@]} -gt 0 ]; then
    echo "Set aside: ${moved[*]} -> $aside/"
else
    echo "Set aside: nothing (there was no database at $db)"
fi
echo "Checked: $backup passes SQLite's integrity check ($models models, $customers customers)"
echo "Restored: $backup -> $db"
