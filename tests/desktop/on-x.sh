#!/usr/bin/env bash
# Runs a test program on an X server of its own: Xvfb on a display number it
# picks itself, with a small window manager so that windows are activated and
# focused as on a desktop. Both are stopped at the end, whatever happens.
#   tests/desktop/on-x.sh PROGRAM [ARGUMENTS...]
set -euo pipefail
for tool in Xvfb openbox xdotool; do
    if ! command -v "$tool" >/dev/null; then
        echo "$tool is missing: scripts/test.sh installs it (Debian: xvfb openbox xdotool)" >&2
        exit 1
    fi
done
dir=$(mktemp -d "${TMPDIR:-/tmp}/vandrel-x.XXXXXX")
pids=()
stop() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$dir"
}
trap stop EXIT
trap 'exit 130' INT TERM

# waits up to 10 s for a file to appear; false if the process died first
await() {  # file pid
    for _ in $(seq 400); do
        [ -s "$1" ] && return 0
        kill -0 "$2" 2>/dev/null || return 1
        sleep 0.025
    done
    return 1
}

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
pids+=($!)
await "$dir/display" "${pids[0]}" || { echo "Xvfb did not start:" >&2; cat "$dir/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(tr -d '[:space:]' <"$dir/display")"

openbox --sm-disable --startup "sh -c 'echo up > $dir/wm'" >"$dir/wm.log" 2>&1 &
pids+=($!)
await "$dir/wm" "${pids[1]}" || { echo "openbox did not start:" >&2; cat "$dir/wm.log" >&2; exit 1; }

export QT_QPA_PLATFORM=xcb
"$@"
