#!/usr/bin/env bash
# Runs a test program as the shop's own unprivileged user when started as root: root reads
# and writes through file modes, so a case about a read-only or unreadable file proves
# nothing as root. Started as anyone else, it runs the program as that user.
#   as-shop-user.sh [--second] SOURCE_DIR PROGRAM [ARGUMENTS...]
# As root it makes the user "vandrelshop" when missing (once, also under ctest -j), and runs
# a copy of PROGRAM and of SOURCE_DIR/data and /scripts from a folder of its own under /tmp, since the
# clone may sit where that user cannot go (below /root, say). The program gets
# VANDREL_SOURCE_DIR pointing at the copy, HOME, TMPDIR and XDG_RUNTIME_DIR in that folder,
# a copy of the file that PGPASSFILE names, and VANDREL_SHOP_USER set (see ShopUser.h).
# The program must therefore read the sources only through VANDREL_SOURCE_DIR and start no
# other program of the build.
# With --second it runs the program as another unprivileged user, "vandrelclerk", who has a
# group of its own and is a member of the shop's group "vandrelshop" too: the second account
# of a shop whose counters share the data folder through that group.
set -euo pipefail
second=""
if [ "${1:-}" = --second ]; then
    second=1
    shift
fi
[ $# -ge 2 ] || { echo "usage: $0 [--second] SOURCE_DIR PROGRAM [ARGUMENTS...]" >&2; exit 2; }
src=$1
prog=$2
shift 2
user=vandrelshop

if [ "$(id -u)" -ne 0 ]; then
    VANDREL_SHOP_USER=$(id -un) exec "$prog" "$@"
fi

if ! id -u "$user" >/dev/null 2>&1; then
    # test programs start side by side: one makes the user, the others wait for it
    exec 9<"$0"
    flock 9
    id -u "$user" >/dev/null 2>&1 \
        || useradd --system --user-group --no-create-home --home-dir /nonexistent \
                   --shell /usr/sbin/nologin "$user"
    exec 9<&-
fi
if [ -n "$second" ]; then
    if ! id -u vandrelclerk >/dev/null 2>&1; then
        exec 9<"$0"
        flock 9
        id -u vandrelclerk >/dev/null 2>&1 \
            || useradd --system --user-group --groups "$user" --no-create-home --home-dir /nonexistent \
                       --shell /usr/sbin/nologin vandrelclerk
        exec 9<&-
    fi
    user=vandrelclerk
fi

work=$(mktemp -d /tmp/vandrel-shop.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/src" "$work/home" "$work/tmp" "$work/run"
cp "$prog" "$work/bin/"
cp -R "$src/data" "$work/src/data"
cp -R "$src/scripts" "$work/src/scripts"
if [ -n "${PGPASSFILE:-}" ] && [ -f "$PGPASSFILE" ]; then
    cp "$PGPASSFILE" "$work/home/pgpass"
    chmod 600 "$work/home/pgpass"
    export PGPASSFILE="$work/home/pgpass"
fi
group=$(id -g "$user")
chown -R "$user:$group" "$work"
chmod 700 "$work" "$work/run"

cd "$work"
set +e
env HOME="$work/home" TMPDIR="$work/tmp" XDG_RUNTIME_DIR="$work/run" \
    VANDREL_SOURCE_DIR="$work/src" VANDREL_SHOP_USER="$user" \
    setpriv --reuid="$user" --regid="$group" --init-groups -- \
    "$work/bin/$(basename "$prog")" "$@"
rc=$?
cd /
exit $rc
