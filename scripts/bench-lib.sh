# shellcheck shell=bash
# Pieces shared by the *_bench.sh scripts; sourced (". scripts/bench-lib.sh"), never run. Sourcing it
# sets root (the checkout), BUILD_DIR (build/release unless given), program (the velmarsrv there), work
# (a temporary folder) and pids (processes started with bench_start); on exit every process in pids is
# ended and work removed.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$root/build/release}
program=$BUILD_DIR/server/app/velmarsrv
[ -x "$program" ] || { echo "build the program first (ninja -C $BUILD_DIR velmarsrv)" >&2; exit 1; }

work=$(mktemp -d)
pids=()
bench_cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap bench_cleanup EXIT

# Installs the Debian packages that give these tools when one is missing: bench_need TOOL... -- PACKAGE...
bench_need() {
    local tools=() missing=0
    while [ $# -gt 0 ] && [ "$1" != "--" ]; do tools+=("$1"); shift; done
    shift
    for t in "${tools[@]}"; do command -v "$t" > /dev/null || missing=1; done
    [ $missing -eq 0 ] || "$root/scripts/install-deps.sh" "$@" >&2
}

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# Runs a command until it succeeds or the seconds pass: wait_until SECONDS COMMAND...
wait_until() {
    local end=$((SECONDS + $1))
    shift
    until "$@" 2> /dev/null; do
        [ $SECONDS -lt $end ] || return 1
        sleep 0.05
    done
}

# The port a log names right after label: log_port FILE LABEL (empty while it does not).
log_port() {
    local line
    line=$(grep -o "$2[0-9]*" "$1" 2> /dev/null | head -1)
    echo "${line#"$2"}"
}

# Starts the program in simulation mode with its files below $work/data and any other arguments, the
# HTTP and simulator ports of its choosing, its log in $work/velmar.log; sets http_port and sim_port.
# Write $work/data/VelmarSrv/config.ini first for settings of your own.
start_velmar() {
    mkdir -p "$work/data/VelmarSrv"
    "$program" --headless --simulate --http-port 0 --sim-port 0 --data-dir "$work/data" "$@" > "$work/velmar.log" 2>&1 &
    pids+=($!)
    local pid=$!
    wait_until 60 grep -q "Simulador em http://127.0.0.1:[0-9]*/" "$work/velmar.log" ||
        { echo "the program did not start:" >&2; cat "$work/velmar.log" >&2; exit 1; }
    kill -0 "$pid" || { cat "$work/velmar.log" >&2; exit 1; }
    http_port=$(log_port "$work/velmar.log" "Servidor HTTP ativo na porta ")
    sim_port=$(log_port "$work/velmar.log" "Simulador em http://127.0.0.1:")
}

# Plugs a simulated controller and waits until the program has shown its welcome on it.
plug_controller() {
    curl -sf -X POST "http://127.0.0.1:$sim_port/sim/controllers" -d "{\"serial\":\"$1\"}" > /dev/null
    wait_until 30 sh -c "curl -sf http://127.0.0.1:$sim_port/sim/controllers/$1 | grep -q 'DIGITE SUA SENHA'" ||
        { echo "controller $1 was not taken up" >&2; exit 1; }
}

# wrk's output: requests per second, and the 99th percentile in milliseconds.
wrk_rps() { awk '/Requests\/sec/ {print $2}' "$1"; }
wrk_p99_ms() {
    awk '$1 == "99%" { v = $2; if (v ~ /us$/) { sub(/us$/, "", v); v /= 1000 } else if (v ~ /ms$/) { sub(/ms$/, "", v) }
                        else if (v ~ /s$/) { sub(/s$/, "", v); v *= 1000 } print v }' "$1"
}
# The median of numbers on standard input, one a line.
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Starts nginx (worker_processes auto, no access log, connections kept as long as the client wants)
# serving the files of a folder, over TLS with this certificate and key when given; sets nginx_port and
# waits until it answers: start_nginx FOLDER [CERTIFICATE KEY]
start_nginx() {
    local folder=$1 listen tls="" scheme=http
    nginx_port=$(free_port)
    listen="listen 127.0.0.1:$nginx_port;"
    if [ $# -ge 3 ]; then
        # The server's own TLS settings: versions and suites.
        listen="listen 127.0.0.1:$nginx_port ssl;"
        tls="ssl_certificate $2; ssl_certificate_key $3; ssl_protocols TLSv1.2 TLSv1.3;
             ssl_ciphers ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305;"
        scheme=https
    fi
    chmod a+rx "$work" # nginx's workers run as an unprivileged user
    chmod -R a+rX "$folder"
    mkdir -p "$work/nginx"
    cat > "$work/nginx/nginx.conf" <<CONF
worker_processes auto;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 1024; }
http {
    access_log off;
    keepalive_requests 100000000;
    client_body_temp_path $work/nginx/body; proxy_temp_path $work/nginx/proxy; fastcgi_temp_path $work/nginx/fcgi;
    uwsgi_temp_path $work/nginx/uwsgi; scgi_temp_path $work/nginx/scgi;
    server { $listen $tls root $folder; location / { default_type application/json; } }
}
CONF
    nginx -c "$work/nginx/nginx.conf" -g 'daemon off;' &
    pids+=($!)
    # Any answer at all (the folder itself is refused) means it listens.
    wait_until 20 curl -sk -o /dev/null "$scheme://127.0.0.1:$nginx_port/" ||
        { echo "nginx did not start:" >&2; cat "$work/nginx/error.log" >&2; exit 1; }
}
