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
# qt6-translations-l10n: Qt's own texts (the buttons of every message box) in Chinese;
# libsqlite3-dev: SQLite's own API, for the daily copy (online backup) and the benchmark in bench/;
# libpq-dev: libpq itself, for the server connection's socket (the deadline on every round
# trip) and as the benchmark's yardstick on a server;
# libcups2-dev: libcups itself, for handing the quotation to the print service with deadlines
BUILD_PACKAGES=(cmake make g++ qt6-base-dev libqt6sql6-sqlite libqt6sql6-psql qt6-translations-l10n fonts-noto-cjk
                libsqlite3-dev libpq-dev libcups2-dev)
# for the tests only: Qt's ODBC driver, so that start-up meets a leftover shujuku.mdb as a
# machine with that driver would
TEST_PACKAGES=(libqt6sql6-odbc)
# time(1): the import test measures the tool's peak memory from a process of its own
TEST_PACKAGES+=(time)
# the print test's own print service with a PDF queue (scripts/cups-test-server.sh), and
# pdfinfo/pdftotext to read what came out of it
TEST_PACKAGES+=(cups cups-client printer-driver-cups-pdf poppler-utils)
# the real-display test lane (tests/desktop): an X server, a window manager, real X events
DESKTOP_TEST_PACKAGES=(xvfb openbox xdotool)
# sqlite3: scripts/restore-backup.sh checks a backup with it, and its test runs it
BUILD_PACKAGES+=(sqlite3)
# for running the tests against a server of their own as well
SERVER_TEST_PACKAGES=(postgresql postgresql-client libqt6sql6-psql sqlite3)
# the Debian package (scripts/package.sh): dpkg-shlibdeps works out its dependencies, lintian checks it
PACKAGE_PACKAGES=(dpkg-dev file lintian)
