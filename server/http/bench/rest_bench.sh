#!/usr/bin/env bash
# /metodos/comando under load (wrk: 2 threads, 32 connections, 10 s) against VelmarSrv in simulation
# mode with one controller, and nginx serving a small static JSON file on loopback the same way in the
# same run. Prints both, the ratio and VelmarSrv's p99; the last line is the BENCH line.
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
BUILD_DIR=${BUILD_DIR:-$root/build/release}
program=$BUILD_DIR/server/ui/velmarsrv
[ -x "$program" ] || { echo "build the program first (scripts/run.sh builds $program)" >&2; exit 1; }
for tool in wrk nginx; do
    command -v $tool >/dev/null || "$root/scripts/install-deps.sh" wrk nginx-light >&2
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

mkdir -p "$work/data/VelmarSrv"
printf '[CONFIG]\nPORTA_TCP=%s\nUSAR_PROXY=0\n' "$port" > "$work/data/VelmarSrv/config.ini"
"$program" --headless --simulate --sim-port "$sim" --data-dir "$work/data" > "$work/velmar.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do grep -q "Simulador em" "$work/velmar.log" && break; sleep 0.1; done
curl -sf -X POST "http://127.0.0.1:$sim/sim/controllers" -d '{"serial":"0000000000001234"}' > /dev/null
sleep 0.5

cat > "$work/post.lua" <<'LUA'
wrk.method = "POST"
wrk.body = "numeroSerie=0000000000001234&nRele=0&texto=&textoTempo=0"
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
LUA
wrk -t2 -c32 -d10s --latency -s "$work/post.lua" "http://127.0.0.1:$port/metodos/comando" > "$work/velmar.wrk"

mkdir -p "$work/www"
printf '{"resultado":"OK"}' > "$work/www/comando.json"
cat > "$work/nginx.conf" <<CONF
worker_processes 1;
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
wrk -t2 -c32 -d10s --latency "http://127.0.0.1:$nginx_port/comando.json" > "$work/nginx.wrk"

rps() { awk '/Requests\/sec/ {print $2}' "$1"; }
p99_ms() {
    awk '$1 == "99%" { v = $2; if (v ~ /us$/) { sub(/us$/, "", v); v /= 1000 } else if (v ~ /ms$/) { sub(/ms$/, "", v) }
                        else if (v ~ /s$/) { sub(/s$/, "", v); v *= 1000 } print v }' "$1"
}
echo "VelmarSrv:"; cat "$work/velmar.wrk"
echo "nginx:"; cat "$work/nginx.wrk"
v=$(rps "$work/velmar.wrk"); n=$(rps "$work/nginx.wrk"); p=$(p99_ms "$work/velmar.wrk")
ratio=$(awk -v a="$v" -v b="$n" 'BEGIN { printf "%.3f", a / b }')
echo "BENCH rest rps=$v nginx_rps=$n ratio=$ratio p99_ms=$p"
