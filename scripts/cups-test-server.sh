#!/usr/bin/env bash
# A throw-away print service for the test run: cupsd on a socket in a folder of its own, with
# its own configuration, spool, logs and a PDF queue whose files land in that folder.
#   scripts/cups-test-server.sh start DIR        starts cupsd in DIR (new or empty); prints the
#                                                socket for CUPS_SERVER and writes DIR/env
#   scripts/cups-test-server.sh add DIR QUEUE    adds a PDF queue QUEUE; its files go to DIR/out/QUEUE
#   scripts/cups-test-server.sh halt DIR         stops cupsd only (start DIR brings it back, queues and all)
#   scripts/cups-test-server.sh stop DIR         stops cupsd and removes what it put outside DIR
# cupsd is DIR/pid (stop it, freeze it with SIGSTOP, delete queues with lpadmin through
# CUPS_SERVER). The PDF queue's backend runs only under a cupsd started by root and reads its
# settings from /etc/cups/cups-pdf-<instance>.conf, so start and add need root: without it they
# exit with status 77 and say why.
set -euo pipefail

cmd=${1:-}
dir=${2:-}
[ -n "$cmd" ] && [ -n "$dir" ] || { echo "usage: $0 start|add|halt|stop DIR [QUEUE]" >&2; exit 2; }

needs() {
    if [ "$(id -u)" -ne 0 ]; then
        echo "needs root: the PDF queue's backend runs only under a cupsd started by root" >&2
        exit 77
    fi
    for f in /usr/sbin/cupsd /usr/lib/cups/backend/cups-pdf /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd \
             /usr/sbin/lpadmin; do
        [ -e "$f" ] || { echo "not installed: $f (apt-get install cups printer-driver-cups-pdf)" >&2; exit 77; }
    done
}

case "$cmd" in
start)
    needs
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    # the filters run as lp: they must reach the spool and the temporary folder
    chmod 755 "$dir"
    mkdir -p "$dir/etc/ppd" "$dir/spool" "$dir/tmp" "$dir/cache" "$dir/state" "$dir/log" "$dir/out"
    chmod 1777 "$dir/tmp"
    cat >"$dir/etc/cupsd.conf" <<CONF
LogLevel info
Listen $dir/cups.sock
Browsing No
WebInterface No
DefaultShared No
MaxJobs 0
PreserveJobHistory Yes
DefaultPolicy open
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy open>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
    cat >"$dir/etc/cups-files.conf" <<CONF
ServerRoot $dir/etc
RequestRoot $dir/spool
TempDir $dir/tmp
CacheDir $dir/cache
StateDir $dir/state
ErrorLog $dir/log/error_log
AccessLog $dir/log/access_log
PageLog $dir/log/page_log
ServerBin /usr/lib/cups
DataDir /usr/share/cups
SystemGroup root
FileDevice No
Printcap $dir/printcap
CONF
    setsid /usr/sbin/cupsd -f -c "$dir/etc/cupsd.conf" -s "$dir/etc/cups-files.conf" \
        </dev/null >"$dir/log/cupsd.out" 2>&1 &
    echo $! >"$dir/pid"
    for _ in $(seq 100); do
        CUPS_SERVER="$dir/cups.sock" lpstat -r >/dev/null 2>&1 && break
        kill -0 "$(cat "$dir/pid")" 2>/dev/null || break
        sleep 0.1
    done
    CUPS_SERVER="$dir/cups.sock" lpstat -r >/dev/null 2>&1 \
        || { cat "$dir/log/cupsd.out" "$dir/log/error_log" >&2 2>/dev/null || true; echo "cupsd did not start" >&2; exit 1; }
    printf 'export CUPS_SERVER=%q\n' "$dir/cups.sock" >"$dir/env"
    echo "$dir/cups.sock"
    ;;
add)
    needs
    queue=${3:-}
    [ -n "$queue" ] || { echo "usage: $0 add DIR QUEUE" >&2; exit 2; }
    dir=$(cd "$dir" && pwd)
    # one settings file per folder and queue: other runs at the same time keep their own
    instance="vandrel-$(basename "$dir" | tr -c 'A-Za-z0-9\n' '-')-$queue"
    cat >"/etc/cups/cups-pdf-$instance.conf" <<CONF
Out $dir/out/$queue
AnonDirName $dir/out/$queue
Spool $dir/spool/cups-pdf
Log $dir/log
Grp root
Label 0
LowerCase 0
CONF
    echo "/etc/cups/cups-pdf-$instance.conf" >>"$dir/outside"
    CUPS_SERVER="$dir/cups.sock" /usr/sbin/lpadmin -p "$queue" -E -v "cups-pdf:/$instance" \
        -P /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd -o PageSize=A4
    ;;
halt|stop)
    dir=$(cd "$dir" 2>/dev/null && pwd) || exit 0
    if [ -f "$dir/pid" ]; then
        pid=$(cat "$dir/pid")
        kill -CONT "$pid" 2>/dev/null || true
        kill -TERM "$pid" 2>/dev/null || true
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -KILL "$pid" 2>/dev/null || true
        rm -f "$dir/pid"
    fi
    if [ "$cmd" = stop ] && [ -f "$dir/outside" ]; then
        while read -r f; do rm -f "$f"; done <"$dir/outside"
        rm -f "$dir/outside"
    fi
    ;;
*)
    echo "usage: $0 start|add|halt|stop DIR [QUEUE]" >&2
    exit 2
    ;;
esac
