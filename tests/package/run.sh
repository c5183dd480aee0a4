#!/usr/bin/env bash
# The package as a shop meets it, run as root on a machine without Vandrel (CI):
#   tests/package/run.sh PACKAGE.deb DRIVER.so
# installs it with apt-get (from sudo by the account vandrel-a, which joins the group),
# adds vandrel-b to the group as the README says, and has both book a stock-in in the
# installed program, offscreen, each reading the other's; an account outside the group
# is told why it cannot and changes nothing; then reinstalls, upgrades to a newer version,
# removes and purges the package, the database untouched by each. Leaves the machine as
# it found it. Then the same for a source install (scripts/install-for-shop.sh).
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
deb=$(realpath "$1")
driver=$(realpath "$2")
[ "$(id -u)" -eq 0 ] || { echo "package test: run as root" >&2; exit 2; }
data=/var/lib/vandrel
exec 9>/tmp/vandrel-package-test.lock
flock 9
if dpkg-query -W -f='${Status}' vandrel 2>/dev/null | grep -q installed || [ -e "$data" ] || getent group vandrel >/dev/null; then
    echo "package test: Vandrel is installed here (or $data or the group vandrel exists): not touched" >&2
    exit 2
fi

work=$(mktemp -d /tmp/vandrel-package.XXXXXX)
accounts=(vandrel-a vandrel-b vandrel-x)
cleanup() {
    set +e
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq vandrel >/dev/null 2>&1
    for a in "${accounts[@]}"; do
        userdel "$a" >/dev/null 2>&1
    done
    groupdel vandrel >/dev/null 2>&1
    rm -rf "$data" "$work"
    [ -z "${desktop_entry:-}" ] || rm -f "$desktop_entry"
}
trap cleanup EXIT

fail() { echo "package test: FAILED: $*" >&2; exit 1; }
step() { echo "package test: $*"; }
aptget() { DEBIAN_FRONTEND=noninteractive apt-get "$@" -y -q -o Dpkg::Use-Pty=0 2>&1; }

for a in "${accounts[@]}"; do
    useradd --no-create-home --home-dir "$work/$a" --shell /bin/sh "$a"
    mkdir -m 700 "$work/$a"
    chown "$a:" "$work/$a"
done
cp "$driver" "$work/drive.so"
chmod 755 "$work" && chmod 644 "$work/drive.so"

# the installed program, offscreen, as ACCOUNT, worked by the driver: its output
program=/usr/bin/vandrel
run_as() {  # account, then the driver's task
    local a=$1
    shift
    setpriv --reuid="$a" --regid="$a" --init-groups -- \
        env -i PATH=/usr/bin:/bin HOME="$work/$a" XDG_RUNTIME_DIR="$work/$a" LANG=C.UTF-8 \
        QT_QPA_PLATFORM=offscreen LD_PRELOAD="$work/drive.so" VANDREL_DRIVE="$*" \
        timeout 120 "$program" 2>"$work/$a.err"
}
fingerprint() { { sha256sum "$data/shujuku.db"; stat -c '%Y %s %U:%G %a' "$data/shujuku.db"; } | tr '\n' ' '; }
model="Intel 酷睿 i5-12400F"
stock_of() {  # the figure in the file itself
    sqlite3 -readonly "$data/shujuku.db" "select sl from all1 where xh = '$model'"
}

step "install $(basename "$deb")"
out=$(cd "$(dirname "$deb")" && SUDO_USER=vandrel-a aptget install "./$(basename "$deb")") || { echo "$out"; fail "apt-get install"; }
echo "$out" | grep -q "把账户 vandrel-a 加进了组 vandrel" || { echo "$out"; fail "the installing account did not join the group"; }
[ "$(stat -c '%a %U:%G' "$data")" = "2770 root:vandrel" ] || fail "data folder: $(stat -c '%a %U:%G' "$data")"
[ "$(stat -c '%a %G' "$data/shujuku.db")" = "660 vandrel" ] || fail "database: $(stat -c '%a %G' "$data/shujuku.db")"
[ "$(readlink /usr/lib/vandrel/data)" = "$data" ] || fail "the program folder's data/ does not lead to $data"
for f in /usr/share/applications/vandrel.desktop /usr/share/icons/hicolor/scalable/apps/vandrel.svg /usr/bin/vandrel; do
    [ -e "$f" ] || fail "missing: $f"
done
grep -qx 'Exec=vandrel' /usr/share/applications/vandrel.desktop || fail "the desktop entry does not start vandrel"

step "the README's step for a second account: adduser vandrel-b vandrel"
adduser vandrel-b vandrel >/dev/null

start=$(stock_of)
step "vandrel-a books 3 of $model (stock $start)"
out=$(run_as vandrel-a "stock-in|0|$model|3") || { echo "$out"; cat "$work/vandrel-a.err"; fail "vandrel-a's start"; }
[ "$out" = "stock: $start $((start + 3))" ] || { echo "$out"; fail "vandrel-a's stock-in"; }
copy=$data/backup/shujuku-$(date +%Y%m%d).db
[ -f "$copy" ] || fail "the first start made no daily copy"

step "vandrel-b reads it and books 2"
out=$(run_as vandrel-b "stock-in|0|$model|2") || { echo "$out"; cat "$work/vandrel-b.err"; fail "vandrel-b's start"; }
[ "$out" = "stock: $((start + 3)) $((start + 5))" ] || { echo "$out"; fail "vandrel-b did not read vandrel-a's change or book its own"; }
step "vandrel-a reads vandrel-b's"
out=$(run_as vandrel-a "read|0|$model") || { echo "$out"; fail "vandrel-a's second start"; }
[ "$out" = "stock: $((start + 5)) $((start + 5))" ] || { echo "$out"; fail "vandrel-a did not read vandrel-b's change"; }
[ "$(stock_of)" = $((start + 5)) ] || fail "the file holds $(stock_of), not $((start + 5))"

step "both at once: vandrel-a books 4 while vandrel-b books 6"
run_as vandrel-a "stock-in|0|$model|4" >"$work/a.out" &
first=$!
run_as vandrel-b "stock-in|0|$model|6" >"$work/b.out" || { cat "$work/b.out"; fail "vandrel-b beside vandrel-a"; }
wait "$first" || { cat "$work/a.out"; fail "vandrel-a beside vandrel-b"; }
grep -q '^stock: ' "$work/a.out" && grep -q '^stock: ' "$work/b.out" && ! grep -qv '^stock: ' "$work/a.out" "$work/b.out" \
    || { cat "$work/a.out" "$work/b.out"; fail "a message while both booked"; }
[ "$(stock_of)" = $((start + 15)) ] || fail "after both the file holds $(stock_of), not $((start + 15))"

# whatever the two made in the folder (journal, copies, the record of copies) is the group's
others=$(find "$data" -xdev \( -type f -o -type d \) \( ! -group vandrel -o -perm /0007 \) -printf '%M %u:%g %p\n')
[ -z "$others" ] || { echo "$others"; fail "files outside the group, or open to others"; }
unwritable=$(find "$data" -xdev -type f ! -perm -0060 -printf '%M %p\n')
[ -z "$unwritable" ] || { echo "$unwritable"; fail "files the group cannot write"; }

# the README's restore, by an account of the group, with the program closed
step "vandrel-b restores today's copy"
copied=$(sqlite3 -readonly "$copy" "select sl from all1 where xh = '$model'")
out=$(setpriv --reuid=vandrel-b --regid=vandrel-b --init-groups -- env -i PATH=/usr/bin:/bin LANG=C.UTF-8 \
          /usr/lib/vandrel/restore-backup.sh "$copy" 2>&1) || { echo "$out"; fail "vandrel-b's restore"; }
echo "$out" | grep -q "^已恢复：$copy -> $data/shujuku.db$" || { echo "$out"; fail "the restore does not say what it did"; }
[ "$(stock_of)" = "$copied" ] || fail "after the restore the file holds $(stock_of), the copy $copied"
out=$(run_as vandrel-a "read|0|$model") || { echo "$out"; fail "vandrel-a after the restore"; }
[ "$out" = "stock: $copied $copied" ] || { echo "$out"; fail "vandrel-a does not read the restored database"; }
others=$(find "$data" -xdev \( -type f -o -type d \) \( ! -group vandrel -o -perm /0007 \) -printf '%M %u:%g %p\n')
[ -z "$others" ] || { echo "$others"; fail "the restore left files outside the group, or open to others"; }
now=$copied

# an account added after it logged in: the menu's command gives it the group at once
step "vandrel-b without the group in its login, started as the menu starts it"
setpriv --reuid=vandrel-b --regid=vandrel-b --clear-groups -- \
    env -i PATH=/usr/bin:/bin HOME="$work/vandrel-b" XDG_RUNTIME_DIR="$work/vandrel-b" LANG=C.UTF-8 \
    QT_QPA_PLATFORM=offscreen timeout 60 /usr/bin/vandrel >"$work/sg.out" 2>&1 &
launcher=$!
gid=$(getent group vandrel | cut -d: -f3)
joined=""
for _ in $(seq 100); do
    pid=$(pgrep -u vandrel-b -x vandrel | head -n 1 || true)
    if [ -n "$pid" ] && grep -q "^Groups:.*\b$gid\b" "/proc/$pid/status" 2>/dev/null; then
        joined=$pid
        break
    fi
    sleep 0.1
done
[ -z "$joined" ] || kill "$joined"
wait "$launcher" || true
[ -n "$joined" ] || { cat "$work/sg.out"; fail "the program started from the menu's command did not get the group"; }

before=$(fingerprint)
step "vandrel-x, outside the group"
set +e
out=$(run_as vandrel-x "read|0|$model")
rc=$?
set -e
expected="message: 账户 vandrel-x 不能使用数据文件夹 $data：只有组「vandrel」的成员才能使用这个店的数据。"
[ "$rc" -ne 0 ] && [ "$(echo "$out" | head -n 1)" = "$expected" ] || { echo "rc $rc: $out"; fail "the outsider's message"; }
echo "$out" | grep -q "请管理员执行 sudo adduser vandrel-x vandrel" || { echo "$out"; fail "the outsider is not told what to do"; }
[ "$(fingerprint)" = "$before" ] || fail "the outsider's start changed the database"
set +e
out=$(setpriv --reuid=vandrel-x --regid=vandrel-x --init-groups -- env -i PATH=/usr/bin:/bin LANG=C.UTF-8 \
          /usr/lib/vandrel/restore-backup.sh "$copy" 2>&1)
rc=$?
set -e
[ "$rc" -eq 1 ] && [ "$out" = "restore-backup：没有恢复：账户 vandrel-x 不能进入文件夹 $data：只有组「vandrel」的成员才能使用店里的数据（sudo adduser vandrel-x vandrel）
restore-backup：什么也没有改动。" ] || { echo "rc $rc: $out"; fail "the outsider's restore"; }
[ "$(fingerprint)" = "$before" ] || fail "the outsider's restore changed the database"

step "reinstall"
out=$(cd "$(dirname "$deb")" && aptget install --reinstall "./$(basename "$deb")") || { echo "$out"; fail "reinstall"; }
[ "$(fingerprint)" = "$before" ] || fail "reinstalling touched the database"

step "upgrade to a newer version"
mkdir "$work/newer"
dpkg-deb -R "$deb" "$work/newer/root"
version=$(dpkg-deb -f "$deb" Version)
sed -i "s/^Version: .*/Version: $version.1/" "$work/newer/root/DEBIAN/control"
dpkg-deb -b --root-owner-group "$work/newer/root" "$work/newer/vandrel_${version}.1_amd64.deb" >/dev/null
out=$(cd "$work/newer" && aptget install "./vandrel_${version}.1_amd64.deb") || { echo "$out"; fail "upgrade"; }
[ "$(dpkg-query -W -f='${Version}' vandrel)" = "$version.1" ] || fail "the upgrade did not take"
[ "$(fingerprint)" = "$before" ] || fail "upgrading touched the database"
out=$(run_as vandrel-b "read|0|$model") || { echo "$out"; fail "vandrel-b after the upgrade"; }
[ "$out" = "stock: $now $now" ] || { echo "$out"; fail "the upgraded program does not read the shop's stock"; }
before=$(fingerprint)

step "remove"
out=$(aptget remove vandrel) || { echo "$out"; fail "remove"; }
[ ! -e /usr/lib/vandrel/vandrel ] || fail "the program is still there after remove"
[ "$(fingerprint)" = "$before" ] || fail "removing touched the database"
echo "$out" | grep -q "店里的数据库留在 $data/shujuku.db" || { echo "$out"; fail "remove does not say where the database stays"; }

step "purge"
out=$(aptget purge vandrel) || { echo "$out"; fail "purge"; }
[ "$(fingerprint)" = "$before" ] || fail "purging touched the database"
echo "$out" | grep -q "店里的数据没有删：$data" || { echo "$out"; fail "purge does not say what it leaves"; }
[ -f "$copy" ] || fail "purging deleted the daily copy"

# a source install with its one command: the same shared folder, in the program's own
step "source install: sudo scripts/install-for-shop.sh (from vandrel-a)"
prefix=$work/opt/vandrel
desktop_entry=/usr/local/share/applications/vandrel.desktop
[ ! -e "$desktop_entry" ] || fail "$desktop_entry exists already: not touched"
out=$(SUDO_USER=vandrel-a "$source_dir/scripts/install-for-shop.sh" "$prefix" 2>&1) || { echo "$out"; fail "install-for-shop.sh"; }
chmod 755 "$work/opt"
[ "$(stat -c '%a %G' "$prefix/data")" = "2770 vandrel" ] || fail "source install's data folder: $(stat -c '%a %G' "$prefix/data")"
[ -f "$desktop_entry" ] || fail "no desktop entry in $desktop_entry"
program=$prefix/vandrel
out=$(run_as vandrel-a "stock-in|0|$model|4") || { echo "$out"; cat "$work/vandrel-a.err"; fail "vandrel-a's start of the source install"; }
[ "$out" = "stock: $start $((start + 4))" ] || { echo "$out"; fail "vandrel-a's stock-in in the source install"; }
out=$(run_as vandrel-b "read|0|$model") || { echo "$out"; fail "vandrel-b's start of the source install"; }
[ "$out" = "stock: $((start + 4)) $((start + 4))" ] || { echo "$out"; fail "vandrel-b did not read vandrel-a's change"; }
set +e
out=$(run_as vandrel-x "read|0|$model")
rc=$?
set -e
[ "$rc" -ne 0 ] && echo "$out" | grep -q "^message: 账户 vandrel-x 不能使用数据文件夹 $prefix/data：" \
    || { echo "rc $rc: $out"; fail "the outsider's message in the source install"; }
[ -L "$prefix/diy.txt" ] || fail "the source install's diy.txt is no link into data/"

step "passed"
