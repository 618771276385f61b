#!/usr/bin/env bash
# GET /datasnap/rest/metodos/comando/<serial>/0/0/x/0 with a reused session under load (wrk: 2 threads,
# 32 connections, 10 s, as the REST benchmark) against VelmarSrv in simulation mode with one controller,
# and nginx (worker_processes auto) serving the same answer from a static JSON file, alternating the two
# three times in the same run and taking each one's median. The last line is the BENCH line.
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
BUILD_DIR=${BUILD_DIR:-$root/build/release}
program=$BUILD_DIR/server/app/velmarsrv
[ -x "$program" ] || { echo "build the program first (scripts/run.sh builds $program)" >&2; exit 1; }
for tool in wrk nginx curl; do
    command -v $tool >/dev/null || "$root/scripts/install-deps.sh" wrk nginx-light curl >&2
done

work=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
port=$(free_port); sim=$(free_port); nginx_port=$(free_port)
serial=0000000000001234

mkdir -p "$work/data/VelmarSrv"
printf '[CONFIG]\nPORTA_TCP=%s\nUSAR_PROXY=0\n' "$port" > "$work/data/VelmarSrv/config.ini"
"$program" --headless --simulate --sim-port "$sim" --data-dir "$work/data" > "$work/velmar.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do grep -q "Simulador em" "$work/velmar.log" && break; sleep 0.1; done
curl -sf -X POST "http://127.0.0.1:$sim/sim/controllers" -d "{\"serial\":\"$serial\"}" > /dev/null
sleep 0.5

path="/datasnap/rest/metodos/comando/$serial/0/0/x/0"
# One session, opened once and sent back by every request, as a script client does.
session=$(curl -sf -D - -o "$work/first.json" "http://127.0.0.1:$port$path" |
          sed -n 's/^Pragma: *dssession=\([0-9a-f]*\),.*/\1/Ip' | tr -d '\r')
[ -n "$session" ] || { echo "no session in the first answer" >&2; cat "$work/first.json" >&2; exit 1; }
grep -q '"OK"' "$work/first.json" || { echo "unexpected answer: $(cat "$work/first.json")" >&2; exit 1; }
cat > "$work/session.lua" <<LUA
wrk.headers["Pragma"] = "dssession=$session"
LUA

mkdir -p "$work/www"
cp "$work/first.json" "$work/www/comando.json"
chmod -R a+rX "$work" # nginx's workers run as an unprivileged user
cat > "$work/nginx.conf" <<CONF
worker_processes auto;
pid $work/nginx.pid;
error_log $work/nginx.err;
events { worker_connections 1024; }
http {
    access_log off;
    client_body_temp_path $work/body; proxy_temp_path $work/proxy; fastcgi_temp_path $work/fcgi;
    uwsgi_temp_path $work/uwsgi; scgi_temp_path $work/scgi;
    server { listen 127.0.0.1:$nginx_port; root $work/www; location / { default_type application/json; } }
}
CONF
nginx -c "$work/nginx.conf" -g 'daemon off;' &
pids+=($!)
sleep 0.5

rps() { awk '/Requests\/sec/ {print $2}' "$1"; }
p99_ms() {
    awk '$1 == "99%" { v = $2; if (v ~ /us$/) { sub(/us$/, "", v); v /= 1000 } else if (v ~ /ms$/) { sub(/ms$/, "", v) }
                        else if (v ~ /s$/) { sub(/s$/, "", v); v *= 1000 } print v }' "$1"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

for round in 1 2 3; do
    wrk -t2 -c32 -d10s --latency -s "$work/session.lua" "http://127.0.0.1:$port$path" > "$work/velmar.$round"
    wrk -t2 -c32 -d10s --latency "http://127.0.0.1:$nginx_port/comando.json" > "$work/nginx.$round"
    echo "round $round: VelmarSrv $(rps "$work/velmar.$round") req/s p99 $(p99_ms "$work/velmar.$round") ms;" \
         "nginx $(rps "$work/nginx.$round") req/s"
    grep -q "Non-2xx" "$work/velmar.$round" && { echo "VelmarSrv answered errors:" >&2; cat "$work/velmar.$round" >&2; exit 1; }
done
v=$(for r in 1 2 3; do rps "$work/velmar.$r"; done | median)
n=$(for r in 1 2 3; do rps "$work/nginx.$r"; done | median)
p=$(for r in 1 2 3; do p99_ms "$work/velmar.$r"; done | median)
ratio=$(awk -v a="$v" -v b="$n" 'BEGIN { printf "%.3f", a / b }')
# The session was reused throughout: one session for the whole run.
echo "BENCH datasnap rps=$v nginx_rps=$n ratio=$ratio p99_ms=$p"
