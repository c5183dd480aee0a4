#!/usr/bin/env bash
# A throw-away PostgreSQL server for the test run, on 127.0.0.1 only, in a folder of its own.
#   scripts/pg-test-server.sh start DIR   makes the cluster in DIR (new or empty) and starts it,
#                                         or starts the one a stop left there again;
#                                         prints the conninfo for VANDREL_TEST_PG and writes
#                                         DIR/env with VANDREL_TEST_PG and PGPASSFILE to source
#   scripts/pg-test-server.sh restart DIR stops it and starts it again on the same port (a restart
#                                         for updates, as the counters meet it)
#   scripts/pg-test-server.sh stop DIR    stops it (DIR may then be removed)
#   scripts/pg-test-server.sh standby PRIMARY DIR
#                                         makes a streaming standby of the server in PRIMARY (a
#                                         base backup) in DIR and starts it on a port of its own;
#                                         DIR/pgpass then holds the lines for both
#   scripts/pg-test-server.sh promote DIR makes the standby in DIR the primary
#   scripts/pg-test-server.sh kill DIR    ends the server in DIR with SIGKILL, as a power cut would
# The role logs in with a password (scram) that lives only in DIR/pgpass, the way a shop's
# libpq password file would hold it; the tests' data.dsn never carries it.
set -euo pipefail
cd "$(dirname "$0")/.."

cmd=${1:-}
dir=${2:-}
primary=""
if [ "$cmd" = standby ]; then
    primary=${2:-}
    dir=${3:-}
    [ -n "$primary" ] || { echo "usage: $0 standby PRIMARY DIR" >&2; exit 2; }
fi
[ -n "$cmd" ] && [ -n "$dir" ] || { echo "usage: $0 start|restart|stop|promote|kill DIR, or standby PRIMARY DIR" >&2; exit 2; }

bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[ -n "$bindir" ] || { echo "PostgreSQL is not installed (apt-get install postgresql)" >&2; exit 1; }

# postgres refuses to run as root: the cluster belongs to the postgres user then
as_owner() {
    if [ "$(id -u)" -eq 0 ]; then
        runuser -u postgres -- "$@"
    else
        "$@"
    fi
}

# a process that runs (not one that has ended and waits to be reaped)
alive() {
    [ -r "/proc/$1/stat" ] && [ "$(sed 's/.*) //' "/proc/$1/stat" | cut -d' ' -f1)" != Z ]
}

# starts the cluster in $dir on the first free port from 55432 (the one it had before, if
# free) and writes it to $dir/port
start_on_free_port() {
    port=""
    for p in $(cat "$dir/port" 2>/dev/null || true) $(seq 55432 55532); do
        if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then
            if as_owner "$bindir/pg_ctl" -D "$dir/cluster" -l "$dir/server.log" -o "-p $p" -w -t 30 start >/dev/null; then
                port=$p
                break
            fi
        fi
    done
    [ -n "$port" ] || { cat "$dir/server.log" >&2 || true; echo "no free port for the test server" >&2; exit 1; }
    printf '%s\n' "$port" >"$dir/port"
}

case "$cmd" in
standby)
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    primary=$(cd "$primary" && pwd)
    [ "$(id -u)" -eq 0 ] && chown postgres: "$dir" && chmod 700 "$dir"
    # the base backup over the primary's own socket (trusted), written as a standby (-R)
    as_owner "$bindir/pg_basebackup" -h "$primary" -p "$(cat "$primary/port")" -U postgres -D "$dir/cluster" \
        -R -X stream -c fast >"$dir/basebackup.log" 2>&1 || { cat "$dir/basebackup.log" >&2; exit 1; }
    printf "unix_socket_directories = '%s'\n" "$dir" >>"$dir/cluster/postgresql.conf"
    start_on_free_port
    umask 077
    { cat "$primary/pgpass"; sed "s/^127.0.0.1:[0-9]*:/127.0.0.1:$port:/" "$primary/pgpass"; } >"$dir/pgpass"
    echo "$port"
    ;;
promote)
    as_owner "$bindir/pg_ctl" -D "$dir/cluster" -w -t 30 promote >/dev/null
    ;;
kill)
    # the postmaster and its children, by their ids: no shutdown, no checkpoint
    pid=$(head -n 1 "$dir/cluster/postmaster.pid")
    kids=()
    for stat in /proc/[0-9]*/stat; do
        line=$(cat "$stat" 2>/dev/null) || continue
        fields=(${line##*) })
        [ "${fields[1]}" = "$pid" ] && kids+=("$(basename "$(dirname "$stat")")")
    done
    kill -9 "$pid" "${kids[@]}"
    ;;
start)
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    [ "$(id -u)" -eq 0 ] && chown postgres: "$dir" && chmod 700 "$dir"
    if [ -f "$dir/cluster/PG_VERSION" ]; then
        # started again after stop: the same cluster, with its role and password
        [ -f "$dir/pgpass" ] || { echo "$dir/cluster exists but $dir/pgpass does not: use an empty DIR" >&2; exit 1; }
        pass=$(cut -d: -f5- "$dir/pgpass")
        fresh=0
    else
        pass=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
        as_owner "$bindir/initdb" -D "$dir/cluster" -U postgres --auth-local=trust --auth-host=scram-sha-256 \
            -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 \
            || { cat "$dir/initdb.log" >&2; exit 1; }
        # a test cluster: losing it in a crash costs nothing, waiting for the disk costs time
        cat >>"$dir/cluster/postgresql.conf" <<CONF
listen_addresses = '127.0.0.1'
unix_socket_directories = '$dir'
fsync = off
synchronous_commit = off
full_page_writes = off
max_connections = 200
CONF
        fresh=1
    fi
    start_on_free_port
    [ "$fresh" -eq 0 ] || as_owner psql -X -q -v ON_ERROR_STOP=1 -h "$dir" -p "$port" -U postgres -d postgres \
        -v pass="$pass" <<'SQL'
create role vandrel login createdb password :'pass';
create database vandrel_test owner vandrel;
SQL
    umask 077
    printf '127.0.0.1:%s:*:vandrel:%s\n' "$port" "$pass" >"$dir/pgpass"
    conninfo="host=127.0.0.1 port=$port dbname=vandrel_test user=vandrel"
    printf 'export VANDREL_TEST_PG=%q\nexport PGPASSFILE=%q\n' "$conninfo" "$dir/pgpass" >"$dir/env"
    echo "$conninfo"
    ;;
restart)
    as_owner "$bindir/pg_ctl" -D "$dir/cluster" -l "$dir/server.log" -o "-p $(cat "$dir/port")" -m fast -w -t 30 \
        restart >/dev/null
    ;;
stop)
    # a server ended by kill leaves its pid file behind: nothing to stop then
    if [ -f "$dir/cluster/postmaster.pid" ] && alive "$(head -n 1 "$dir/cluster/postmaster.pid")"; then
        as_owner "$bindir/pg_ctl" -D "$dir/cluster" -m fast -w -t 30 stop >/dev/null
    fi
    ;;
*)
    echo "usage: $0 start|restart|stop DIR" >&2
    exit 2
    ;;
esac
