#!/usr/bin/env bash
# The program in window mode under a virtual X server (run by xvfb-run): the window comes up (no tray
# there, so it stays open after the splash), a simulated controller plugged through the simulator
# API shows in the device list, keys typed on its keypad reach the log tab; a screenshot of each tab
# is saved as PNG in the output folder (and one of the screen while the splash shows). Usage: window_e2e.sh <velmarsrv> <velmar_grab_window> <out dir>
set -euo pipefail
program=$1 grab=$2 out=$3
[ -n "${DISPLAY:-}" ] || { echo "no DISPLAY: run under xvfb-run" >&2; exit 1; }

data=$(mktemp -d)
pid=
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    rm -rf "$data"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
port=$(free_port)
sim=$(free_port)
mkdir -p "$data/VelmarSrv"
printf '[CONFIG]\nPORTA_TCP=%s\nCOMANDO_TECLADO=http://127.0.0.1:1/processa\n' "$port" >"$data/VelmarSrv/config.ini"

"$program" --simulate --sim-port "$sim" --data-dir "$data" >"$out/window_e2e.log" 2>&1 &
pid=$!

wait_for() { # <seconds> <command...>
    local deadline=$((SECONDS + $1)); shift
    until "$@" >/dev/null 2>&1; do
        [ $SECONDS -lt $deadline ] || return 1
        kill -0 "$pid" 2>/dev/null || { echo "program ended early" >&2; cat "$out/window_e2e.log" >&2; exit 1; }
        sleep 0.2
    done
}
fail() { echo "FAIL: $*" >&2; cat "$out/window_e2e.log" >&2; exit 1; }

wait_for 60 curl -sf "http://127.0.0.1:$port/" || fail "no HTTP answer on $port"
# The splash shows for 2.5 s from the start: the whole screen while it is up.
root=$(xwininfo -root | awk '/Window id:/ {print $4}')
"$grab" "$root" "$out/window_e2e_splash.png" || fail "splash screenshot"
wait_for 30 curl -sf "http://127.0.0.1:$sim/sim/controllers" || fail "no simulator API on $sim"
serial=0000000000001234
curl -sf -X POST -H 'Content-Type: application/json' -d "{\"serial\":\"$serial\"}" \
    "http://127.0.0.1:$sim/sim/controllers" >/dev/null || fail "plugging failed"
wait_for 20 grep -q "PLC CONECTADA" "$out/window_e2e.log" || fail "controller not registered"
curl -sf -X POST -H 'Content-Type: application/json' -d '{"keys":"1234#"}' \
    "http://127.0.0.1:$sim/sim/controllers/$serial/keys" >/dev/null || fail "keys failed"
wait_for 20 grep -q "teclado-$serial> 1234" "$out/window_e2e.log" || fail "keys not logged"

# After the splash (2.5 s) the window shows, since Xvfb has no system tray.
wait_for 30 xdotool search --onlyvisible --name '^Korvenhall - Velmar vr\.:' || fail "no window"
win=$(xdotool search --onlyvisible --name '^Korvenhall - Velmar vr\.:' | head -1)
# The log line is written by the log thread, so it may reach the file a moment after the window shows.
wait_for 10 grep -q "Sem bandeja do sistema" "$out/window_e2e.log" || fail "tray-less fallback not logged"
sleep 0.5 # let the window paint
"$grab" "$win" "$out/window_e2e_configuracao.png" || fail "screenshot 1"

# The second tab's header sits right of the first one at the top left of the window.
xdotool mousemove --window "$win" 130 14 click 1
# On a loaded machine the click may take a while to repaint: grab until the picture differs.
tab_changed() {
    "$grab" "$win" "$out/window_e2e_log.png" && ! cmp -s "$out/window_e2e_configuracao.png" "$out/window_e2e_log.png"
}
wait_for 15 tab_changed || fail "the tab did not change"

# A second start on the same data folder ends at once and asks the first to show its window.
set +e
"$program" --simulate --sim-port 0 --data-dir "$data" >/dev/null 2>&1
second=$?
set -e
[ "$second" -eq 2 ] || fail "second start exited with $second"

kill -TERM "$pid"
set +e
wait "$pid"
status=$?
set -e
pid=
[ "$status" -eq 0 ] || fail "exit status $status"
echo "screenshots: $out/window_e2e_configuracao.png $out/window_e2e_log.png"
