#!/usr/bin/env bash
# Start-up to the first HTTP answer and resident memory after 10 s idle with two simulated
# controllers, in service mode and in window mode (on a virtual X server of its own when there is no
# DISPLAY). Prints: BENCH startup headless_ms=<n> headless_rss_mb=<n> window_ms=<n> window_rss_mb=<n>
# Usage: startup_bench.sh [velmarsrv] [runs]   (default: $BUILD_DIR or build/release, 5 runs)
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
program=${1:-${BUILD_DIR:-$root/build/release}/server/app/velmarsrv}
runs=${2:-5}
[ -x "$program" ] || { echo "no program at $program (build the Release build first)" >&2; exit 1; }

xvfb_pid=
once_ms=0
cleanup() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null; rm -rf "$work"; }
work=$(mktemp -d)
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
now_us() { local t=${EPOCHREALTIME/./}; echo "$t"; }

# One start: sets once_ms to the milliseconds from exec to the first HTTP answer; leaves the program
# running with its pid in $pid and its ports in $port/$sim.
start_once() { # <mode args...>
    port=$(free_port); sim=$(free_port)
    local data="$work/data-$RANDOM$RANDOM"
    mkdir -p "$data/VelmarSrv"
    printf '[CONFIG]\nPORTA_TCP=%s\nUSAR_PROXY=0\n' "$port" >"$data/VelmarSrv/config.ini"
    local t0 t1
    t0=$(now_us)
    "$program" "$@" --simulate --sim-port "$sim" --data-dir "$data" >"$data/out.log" 2>&1 &
    pid=$!
    # Poll with bash's own socket redirection: no process started per try.
    until { exec 3<>"/dev/tcp/127.0.0.1/$port"; } 2>/dev/null &&
        printf 'GET / HTTP/1.0\r\n\r\n' >&3 && IFS= read -r -t 5 line <&3 && [[ $line == HTTP/* ]]; do
        exec 3>&- 3<&- 2>/dev/null || true
        kill -0 "$pid" 2>/dev/null || { cat "$data/out.log" >&2; return 1; }
    done
    t1=$(now_us)
    exec 3>&- 3<&-
    once_ms=$(((t1 - t0) / 1000))
}

stop() { kill -TERM "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true; }

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

measure() { # <name> <mode args...>  -> sets ms and rss
    local name=$1; shift
    local times=()
    for ((i = 0; i < runs; i++)); do
        start_once "$@"
        times+=("$once_ms")
        stop
    done
    ms=$(printf '%s\n' "${times[@]}" | median)
    start_once "$@"
    for serial in 0000000000000001 0000000000000002; do
        curl -sf -X POST -H 'Content-Type: application/json' -d "{\"serial\":\"$serial\"}" \
            "http://127.0.0.1:$sim/sim/controllers" >/dev/null
    done
    sleep 10
    rss=$(awk '/^VmRSS:/ {printf "%.1f", $2 / 1024}' "/proc/$pid/status")
    stop
    echo "$name: first answer after ${times[*]} ms (median $ms), RSS after 10 s idle ${rss} MB" >&2
}

measure headless --headless
headless_ms=$ms headless_rss=$rss

if [ -z "${DISPLAY:-}" ]; then
    command -v Xvfb >/dev/null || { echo "Xvfb missing (scripts/install-deps.sh)" >&2; exit 1; }
    Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp 5>"$work/display" 2>/dev/null &
    xvfb_pid=$!
    for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
    export DISPLAY=":$(cat "$work/display")"
fi
unset WAYLAND_DISPLAY
measure window
echo "BENCH startup headless_ms=$headless_ms headless_rss_mb=$headless_rss window_ms=$ms window_rss_mb=$rss"
