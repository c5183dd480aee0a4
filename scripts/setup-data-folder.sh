#!/usr/bin/env bash
# Makes a data folder that every account of the shop's group can use, or puts one right.
#   setup-data-folder.sh [--demo DATABASE] [--program DIR] FOLDER [ACCOUNT...]
# The group vandrel is made when missing. FOLDER and every folder in it become the group's,
# set-group-ID (2770: what is made in them belongs to the group), and every file in them
# readable and writable by the group and by no one else; what is so already is left as it
# is, and no file's content is ever changed. With --demo, a FOLDER without a database gets
# a copy of DATABASE. With --program, DIR/diy.txt becomes a link to FOLDER/diy.txt, so that
# the quotation is saved where the group may write. Each ACCOUNT joins the group.
# Run as root (sudo).
set -euo pipefail

group=vandrel
say() { echo "$*"; }
fail() { echo "setup-data-folder：出错：$*" >&2; echo "setup-data-folder：没有完成，上面以前的步骤已经做了，可以改正后再运行一次。" >&2; exit 1; }
usage() { sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }

demo=""
program=""
while [ $# -gt 0 ]; do
    case "$1" in
    --demo) demo=${2:-}; shift 2 || usage ;;
    --program) program=${2:-}; shift 2 || usage ;;
    --help|-h) usage ;;
    --*) usage ;;
    *) break ;;
    esac
done
folder=${1:-}
[ -n "$folder" ] || usage
shift
[ "$(id -u)" -eq 0 ] || fail "要用 root 运行（sudo $0 …）。什么也没有改动。"

if ! getent group "$group" >/dev/null; then
    if command -v addgroup >/dev/null; then
        addgroup --system "$group" >/dev/null || fail "无法建立组 $group"
    else
        groupadd --system "$group" || fail "无法建立组 $group"
    fi
    say "建立了组 $group：这个组的账户可以使用店里的数据。"
fi

mkdir -p -- "$folder/backup" || fail "无法建立文件夹 $folder/backup"
folder=$(cd -- "$folder" && pwd -P)
# folders first, so that what is made in them from now on is the group's; a file that a
# running counter removes meanwhile (a journal) is no error
changed=$(find "$folder" -xdev -type d \( ! -group "$group" -o ! -perm -2770 -o -perm /0007 \) -print \
              -exec chgrp "$group" {} + -exec chmod 2770 {} + | wc -l || true)
changed=$((changed + $(find "$folder" -xdev -type f \( ! -group "$group" -o ! -perm -0660 -o -perm /0007 \) -print \
              -exec chgrp "$group" {} + -exec chmod g+rw,o-rwx {} + | wc -l || true)))
still=$(find "$folder" -xdev \( -type d -o -type f \) \( ! -group "$group" -o -perm /0007 \) -print -quit)
[ -z "$still" ] || fail "无法改好 $still 的组和权限"
[ "$changed" -eq 0 ] || say "改好了 $changed 个文件和文件夹的组和权限（内容没有改动）。"

if [ -n "$demo" ]; then
    if [ -e "$folder/shujuku.db" ]; then
        say "数据库 $folder/shujuku.db 已经在，保持原样。"
    else
        [ -f "$demo" ] || fail "没有演示数据库 $demo"
        install -m 0660 -g "$group" -- "$demo" "$folder/shujuku.db.new" \
            || { rm -f -- "$folder/shujuku.db.new"; fail "无法写入 $folder（磁盘满了？）"; }
        mv -- "$folder/shujuku.db.new" "$folder/shujuku.db"
        say "放进了演示数据库：$folder/shujuku.db（先用它试试各个窗口）。"
    fi
fi

if [ -n "$program" ]; then
    quote=$program/diy.txt
    if [ -f "$quote" ] && [ ! -L "$quote" ]; then
        if [ -e "$folder/diy.txt" ]; then
            mv -- "$quote" "$quote.old"
            say "程序文件夹里原来的 diy.txt 改名为 $quote.old。"
        else
            mv -- "$quote" "$folder/diy.txt"
            chgrp "$group" "$folder/diy.txt"
            chmod g+rw,o-rwx "$folder/diy.txt"
        fi
    fi
    if [ ! -L "$quote" ]; then
        target=$folder/diy.txt
        [ "$(cd -- "$program" && pwd -P)/data" != "$folder" ] || target=data/diy.txt
        ln -s -- "$target" "$quote" || fail "无法在 $program 里建立 diy.txt"
        say "报价单 diy.txt 保存在 $folder/diy.txt（程序文件夹里的 diy.txt 指向它）。"
    fi
fi

for account in "$@"; do
    id -u "$account" >/dev/null 2>&1 || fail "没有账户 $account"
    if id -Gn "$account" | tr ' ' '\n' | grep -qx "$group"; then
        say "账户 $account 已经在组 $group 里。"
    else
        usermod -a -G "$group" "$account" || fail "无法把账户 $account 加进组 $group"
        say "把账户 $account 加进了组 $group（重新登录后生效）。"
    fi
done

say "数据文件夹：$folder（组 $group 的账户可以读写，别的账户不能）。"
say "别的账户也要使用时：sudo adduser 账户名 $group"
