#!/usr/bin/env bash
# Runs a test program as the shop's own unprivileged user when started as root: root reads
# and writes through file modes, so a case about a read-only or unreadable file proves
# nothing as root. Started as anyone else, it runs the program as that user.
#   as-shop-user.sh SOURCE_DIR PROGRAM [ARGUMENTS...]
# As root it makes the user "vandrelshop" when missing (once, also under ctest -j), and runs
# a copy of PROGRAM and of SOURCE_DIR/data from a folder of its own under /tmp, since the
# clone may sit where that user cannot go (below /root, say). The program gets
# VANDREL_SOURCE_DIR pointing at the copy, HOME, TMPDIR and XDG_RUNTIME_DIR in that folder,
# a copy of the file that PGPASSFILE names, and VANDREL_SHOP_USER set (see ShopUser.h).
# The program must therefore read the sources only through VANDREL_SOURCE_DIR and start no
# other program of the build.
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 SOURCE_DIR PROGRAM [ARGUMENTS...]" >&2; exit 2; }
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

work=$(mktemp -d /tmp/vandrel-shop.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/src" "$work/home" "$work/tmp" "$work/run"
cp "$prog" "$work/bin/"
cp -R "$src/data" "$work/src/data"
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
