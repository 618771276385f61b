#!/usr/bin/env bash
# buscaIni latency while calls that wait are in flight: VelmarSrv in simulation mode with one reader,
# 100 enrolments with no finger placed and 50 checks of a processing link that never answers, all sent
# at once; then 300 buscaIni probes one after another. Prints the probes' p50 and p99 and how the
# flood was answered; the last line is the BENCH line (goal: p99 within 100 ms).
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
BUILD_DIR=${BUILD_DIR:-$root/build/release}
program=$BUILD_DIR/server/app/velmarsrv
[ -x "$program" ] || { echo "build the program first (scripts/run.sh builds $program)" >&2; exit 1; }

work=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
port=$(free_port); sim=$(free_port)

mkdir -p "$work/data/VelmarSrv"
printf '[CONFIG]\nPORTA_TCP=%s\nUSAR_PROXY=0\n' "$port" > "$work/data/VelmarSrv/config.ini"
"$program" --headless --simulate --sim-port "$sim" --data-dir "$work/data" > "$work/velmar.log" 2>&1 &
pids+=($!)
for _ in $(seq 300); do grep -q "Simulador em" "$work/velmar.log" && break; sleep 0.1; done
curl -sf -X POST "http://127.0.0.1:$sim/sim/readers" -d '{"serial":"LEITOR01"}' > /dev/null
for _ in $(seq 100); do grep -q "sensor Plugado idSensor: LEITOR01" "$work/velmar.log" && break; sleep 0.1; done

python3 - "$port" <<'PY'
import socket, sys, threading, time
port = int(sys.argv[1])

# A processing page that takes every connection and never answers.
hang = socket.socket()
hang.bind(("127.0.0.1", 0))
hang.listen(256)
held = []
def accept():
    while True:
        try:
            c, _ = hang.accept()
        except OSError:
            return
        held.append(c)
threading.Thread(target=accept, daemon=True).start()

def post(path, body):
    body = body.encode()
    return (b"POST " + path.encode() + b" HTTP/1.1\r\nHost: b\r\nContent-Type: application/x-www-form-urlencoded\r\n"
            b"Content-Length: " + str(len(body)).encode() + b"\r\n\r\n" + body)

def answer(sock):
    data = b""
    while b"\r\n\r\n" not in data or not data.endswith(b"}"):
        chunk = sock.recv(4096)
        if not chunk:
            break
        data += chunk
    return data

flood = []
link = "http%3A%2F%2F127.0.0.1%3A" + str(hang.getsockname()[1]) + "%2Fp"
for i in range(150):
    s = socket.create_connection(("127.0.0.1", port))
    if i < 100:
        s.sendall(post("/metodos/cadastraDigital", "nsLeitor=LEITOR01&usuarioID=%d&idxDedo=1" % i))
    else:
        s.sendall(post("/metodos/configuraLinkProcessamento", "link=" + link))
    flood.append(s)
answers = {}
def collect(s):
    s.settimeout(120)
    try:
        a = answer(s)
        word = a[a.find(b'"resultado":"') + 13:].split(b'"')[0].decode() if b'"resultado":"' in a else "?"
    except OSError:
        word = "none"
    answers[word] = answers.get(word, 0) + 1
collectors = [threading.Thread(target=collect, args=(s,), daemon=True) for s in flood]
for t in collectors:
    t.start()
time.sleep(1)

probe = post("/metodos/buscaIni", "secao=CONFIG&identificador=USAR_PROXY")
times = []
for _ in range(300):
    begin = time.perf_counter()
    with socket.create_connection(("127.0.0.1", port), timeout=10) as c:
        c.sendall(probe)
        answer(c)
    times.append((time.perf_counter() - begin) * 1000)
times.sort()
p50 = times[len(times) // 2]
p99 = times[int(len(times) * 0.99) - 1]
print("answered while the probes ran: %s" % dict(answers))
print("buscaIni p50 %.2f ms, p99 %.2f ms" % (p50, p99))
print("BENCH waiting_calls enrolments=100 url_checks=50 buscaini_p50_ms=%.2f buscaini_p99_ms=%.2f goal_p99_ms=100"
      % (p50, p99))
PY
