# Installs the Debian packages given as arguments that are missing (sourced by the other scripts).
ensure_packages() {
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null || { echo "Please install as root: apt-get install ${missing[*]}" >&2; return 1; }
        sudo="sudo"
    fi
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# libqt6sql6-psql: the driver for a shop whose counters share a PostgreSQL server;
# libsqlite3-dev: SQLite's own header, for the speed benchmark in bench/
BUILD_PACKAGES=(cmake make g++ qt6-base-dev libqt6sql6-sqlite libqt6sql6-psql fonts-noto-cjk libsqlite3-dev)
# sqlite3: scripts/restore-backup.sh checks a backup with it, and its test runs it
BUILD_PACKAGES+=(sqlite3)
# for running the tests against a server of their own as well
SERVER_TEST_PACKAGES=(postgresql postgresql-client libqt6sql6-psql sqlite3)
