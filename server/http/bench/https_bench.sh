#!/usr/bin/env bash
# /metodos/comando over HTTPS with keep-alive (wrk: 2 threads, 32 connections, 10 s) against VelmarSrv in
# simulation mode with one controller, and nginx (worker_processes auto) serving the same answer from a
# static file over TLS with the very certificate and key VelmarSrv made for itself and the same TLS
# versions and suites, alternating the two three times in the same run and taking each one's median
# (with, alternated too, /metodos/buscaIni, which writes no audit row: the figure of the HTTPS stack
# itself); then the cost of the API key check per request (key_check_bench). Goals: ratio >= 0.7,
# p99 < 5 ms, key check < 2 us. The last line is the BENCH line.
# Run: ninja -C build/release velmarsrv key_check_bench, then server/http/bench/https_bench.sh
# (BUILD_DIR=... for another build tree).
set -euo pipefail
# shellcheck source=../../../scripts/bench-lib.sh
. "$(dirname "$0")/../../../scripts/bench-lib.sh"
keybench=$BUILD_DIR/server/app/key_check_bench
[ -x "$keybench" ] || { echo "build key_check_bench first (ninja -C $BUILD_DIR key_check_bench)" >&2; exit 1; }
bench_need wrk nginx curl openssl -- wrk nginx-light curl openssl

start_velmar --https-port 0
wait_until 30 grep -q "Servidor HTTPS ativo na porta [0-9]" "$work/velmar.log" ||
    { echo "HTTPS did not start:" >&2; cat "$work/velmar.log" >&2; exit 1; }
tls_port=$(log_port "$work/velmar.log" "Servidor HTTPS ativo na porta ")
serial=0000000000001234
plug_controller $serial

cat > "$work/post.lua" <<LUA
wrk.method = "POST"
wrk.body = "numeroSerie=$serial&nRele=0&texto=&textoTempo=0"
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
LUA
# A call that changes nothing (so writes no audit row), for where the time of comando goes.
cat > "$work/read.lua" <<LUA
wrk.method = "POST"
wrk.body = "secao=CONFIG&identificador=USAR_PROXY"
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
LUA
mkdir -p "$work/www"
curl -sfk -X POST "https://127.0.0.1:$tls_port/metodos/comando" -d "numeroSerie=$serial&nRele=0&texto=&textoTempo=0" \
    > "$work/www/comando.json"
grep -q '"OK"' "$work/www/comando.json" || { echo "comando answered: $(cat "$work/www/comando.json")" >&2; exit 1; }
start_nginx "$work/www" "$work/data/VelmarSrv/https.crt" "$work/data/VelmarSrv/https.key"

# Both sides show the same certificate.
fp() { openssl s_client -connect "127.0.0.1:$1" < /dev/null 2> /dev/null | openssl x509 -noout -fingerprint -sha256; }
[ "$(fp "$tls_port")" = "$(fp "$nginx_port")" ] || { echo "the two servers show different certificates" >&2; exit 1; }

for round in 1 2 3; do
    wrk -t2 -c32 -d10s --latency -s "$work/post.lua" "https://127.0.0.1:$tls_port/metodos/comando" > "$work/velmar.$round"
    wrk -t2 -c32 -d10s --latency "https://127.0.0.1:$nginx_port/comando.json" > "$work/nginx.$round"
    wrk -t2 -c32 -d10s --latency -s "$work/read.lua" "https://127.0.0.1:$tls_port/metodos/buscaIni" > "$work/read.$round"
    for side in velmar nginx read; do
        if grep -q "Non-2xx" "$work/$side.$round"; then
            echo "$side answered errors:" >&2; cat "$work/$side.$round" >&2; exit 1
        fi
        grep "Socket errors" "$work/$side.$round" | sed "s/^ */$side: /" >&2 || true
    done
    echo "round $round: VelmarSrv $(wrk_rps "$work/velmar.$round") req/s p99 $(wrk_p99_ms "$work/velmar.$round") ms;" \
         "nginx $(wrk_rps "$work/nginx.$round") req/s p99 $(wrk_p99_ms "$work/nginx.$round") ms;" \
         "VelmarSrv buscaIni $(wrk_rps "$work/read.$round") req/s p99 $(wrk_p99_ms "$work/read.$round") ms;" \
         "load $(cut -d' ' -f1 /proc/loadavg)"
done
v=$(for r in 1 2 3; do wrk_rps "$work/velmar.$r"; done | median)
n=$(for r in 1 2 3; do wrk_rps "$work/nginx.$r"; done | median)
p=$(for r in 1 2 3; do wrk_p99_ms "$work/velmar.$r"; done | median)
read_rps=$(for r in 1 2 3; do wrk_rps "$work/read.$r"; done | median)
echo "VelmarSrv over HTTPS: comando (audited) $v req/s, buscaIni (not audited) $read_rps req/s, nginx $n req/s (medians)"
ratio=$(awk -v a="$v" -v b="$n" 'BEGIN { printf "%.3f", a / b }')
"$keybench" | tee "$work/keybench"
k=$(awk '/^BENCH key_check/ { for (i = 1; i <= NF; ++i) if ($i ~ /^key_check_us=/) { sub(/^key_check_us=/, "", $i); print $i } }' "$work/keybench")

echo "BENCH https rps=$v nginx_rps=$n ratio=$ratio p99_ms=$p key_check_us=$k"
