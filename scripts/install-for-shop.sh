#!/usr/bin/env bash
# Installs Vandrel from this clone for a shop, with the data folder as the Debian package
# makes it: every account of the group vandrel can use it.
#   sudo scripts/install-for-shop.sh [PREFIX]        (PREFIX: /opt/vandrel)
# Builds where needed (as the clone's owner), lays out PREFIX (cmake --install: an existing
# database is kept), makes PREFIX/data a folder of the group vandrel (setup-data-folder.sh),
# adds the account that called sudo to the group and puts the desktop entry in the menu.
set -euo pipefail
cd "$(dirname "$0")/.."
prefix=${1:-/opt/vandrel}
fail() { echo "install-for-shop：出错：$*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || fail "要用 root 运行：sudo $0 $*"
. scripts/packages.sh
ensure_packages "${BUILD_PACKAGES[@]}" >/dev/null

owner=$(stat -c %U .)
as_owner() { if [ "$owner" = root ]; then "$@"; else runuser -u "$owner" -- "$@"; fi; }
echo "构建程序（build/）……"
as_owner cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >build-install.log 2>&1 \
    && as_owner cmake --build build -j"$(nproc)" --target vandrel vandrel_mkdb demo_db >>build-install.log 2>&1 \
    || { tail -n 30 build-install.log >&2; fail "构建没有成功（全部输出在 build-install.log）"; }
rm -f build-install.log
cmake --install build --prefix "$prefix" --strip >/dev/null || fail "无法安装到 $prefix"
echo "程序安装在 $prefix。"
"$prefix/setup-data-folder.sh" --program "$prefix" "$prefix/data" ${SUDO_USER:+"$SUDO_USER"}
install -D -m 0644 "$prefix/vandrel.desktop" /usr/local/share/applications/vandrel.desktop
echo "菜单里的 Vandrel：/usr/local/share/applications/vandrel.desktop"
