#!/usr/bin/env bash
# Builds the Debian package vandrel_VERSION_amd64.deb in build-deb/ and checks it with lintian.
#   scripts/package.sh
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
ensure_packages "${BUILD_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
quiet() { "$@" >>"$log" 2>&1 || { cat "$log" >&2; echo "package: failed: $*" >&2; exit 1; }; }
quiet cmake -S . -B build-deb -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANDREL_PACKAGE=ON
quiet cmake --build build-deb -j"$(nproc)"
rm -f build-deb/vandrel_*.deb
(cd build-deb && quiet cpack -G DEB)
deb=$(ls build-deb/vandrel_*.deb)
# errors fail the build; warnings and notes are shown
lintian --fail-on error --tag-display-limit 0 "$deb"
echo "$deb"
