#!/usr/bin/env bash
# /metodos/comando under load (wrk: 2 threads, 32 connections, 10 s) against VelmarSrv in simulation
# mode with one controller, and nginx (worker_processes auto) serving the same answer from a static
# file, alternating the two three times in the same run and taking each one's median; then the latency
# of a probe client while 500 slow clients dribble their headers. The last two lines are BENCH lines.
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
BUILD_DIR=${BUILD_DIR:-$root/build/release}
program=$BUILD_DIR/server/app/velmarsrv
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

mkdir -p "$work/www"
printf '{"resultado":"OK"}' > "$work/www/comando.json"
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
    wrk -t2 -c32 -d10s --latency -s "$work/post.lua" "http://127.0.0.1:$port/metodos/comando" > "$work/velmar.$round"
    wrk -t2 -c32 -d10s --latency "http://127.0.0.1:$nginx_port/comando.json" > "$work/nginx.$round"
    echo "round $round: VelmarSrv $(rps "$work/velmar.$round") req/s p99 $(p99_ms "$work/velmar.$round") ms;" \
         "nginx $(rps "$work/nginx.$round") req/s"
done
v=$(for r in 1 2 3; do rps "$work/velmar.$r"; done | median)
n=$(for r in 1 2 3; do rps "$work/nginx.$r"; done | median)
p=$(for r in 1 2 3; do p99_ms "$work/velmar.$r"; done | median)
ratio=$(awk -v a="$v" -v b="$n" 'BEGIN { printf "%.3f", a / b }')

# 500 clients that send one header byte per second while a probe sends commands one after another. The
# server takes at most 256 connections from one address, so the slow clients come from ten other loopback
# addresses (50 each) and the probe from 127.0.0.1, as when they are different machines.
slowloris_p99=$(python3 - "$port" <<'PY'
import socket, sys, threading, time
port = int(sys.argv[1])
slow = []
for i in range(500):
    s = socket.create_connection(("127.0.0.1", port), source_address=("127.0.0.%d" % (2 + i % 10), 0))
    slow.append(s)
stop = False
def dribble():
    header = b"POST /metodos/comando HTTP/1.1\r\nHost: slow\r\nX-Slow: "
    i = 0
    while not stop:
        for s in slow:
            try:
                s.send(header[i:i + 1] if i < len(header) else b"a")
            except OSError:
                pass
        i += 1
        time.sleep(1)
t = threading.Thread(target=dribble)
t.start()
time.sleep(1)
body = b"numeroSerie=0000000000001234&nRele=0"
request = (b"POST /metodos/comando HTTP/1.1\r\nHost: probe\r\nContent-Type: application/x-www-form-urlencoded\r\n"
           b"Content-Length: " + str(len(body)).encode() + b"\r\n\r\n" + body)
times = []
for _ in range(200):
    begin = time.perf_counter()
    with socket.create_connection(("127.0.0.1", port), timeout=10) as c:
        c.sendall(request)
        answer = b""
        while b"\r\n\r\n" not in answer or not answer.endswith(b"}"):
            chunk = c.recv(4096)
            if not chunk:
                break
            answer += chunk
    times.append((time.perf_counter() - begin) * 1000)
    time.sleep(0.02)
stop = True
t.join()
times.sort()
print("%.2f" % times[int(len(times) * 0.99) - 1])
PY
)
echo "BENCH rest rps=$v nginx_rps=$n ratio=$ratio p99_ms=$p"
echo "BENCH slowloris probe_p99_ms=$slowloris_p99"
