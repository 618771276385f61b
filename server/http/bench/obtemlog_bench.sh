#!/usr/bin/env bash
# Peak resident memory of the program while slow clients read large event-log answers at once: the
# program starts on a data folder holding <records> records of one day, <clients> clients ask
# /metodos/obtemLog for that day together and read their answers slowly (64 KiB every 5 ms).
# Prints: BENCH obtemlog records=<n> clients=<n> rss_idle_mb=<n> rss_peak_mb=<n> answer_mb=<n>
#         complete=<clients that got the whole answer> seconds=<n>
# Usage: obtemlog_bench.sh [velmarsrv] [records] [clients]
#        (default: $BUILD_DIR or build/release, 300000 records, 8 clients)
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
program=${1:-${BUILD_DIR:-$root/build/release}/server/app/velmarsrv}
records=${2:-300000}
clients=${3:-8}
[ -x "$program" ] || { echo "no program at $program (build the Release build first)" >&2; exit 1; }

work=$(mktemp -d)
pid=
cleanup() { [ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
mkdir -p "$work/VelmarSrv"
# Every client's query runs (the program's bound would refuse those beyond it).
printf '[CONFIG]\nPORTA_TCP=%s\nUSAR_PROXY=0\nMAX_CONSULTAS_LOG=%s\n' "$port" "$clients" >"$work/VelmarSrv/config.ini"

start() {
    "$program" --headless --data-dir "$work" >>"$work/out.log" 2>&1 &
    pid=$!
    # Any answer will do: a program outside its build tree may have no web folder.
    until [ "$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port/")" != 000 ]; do
        kill -0 "$pid" 2>/dev/null || { cat "$work/out.log" >&2; exit 1; }
        sleep 0.05
    done
}
stop() { kill -TERM "$pid"; wait "$pid" || true; pid=; }

# The program makes its record files (a query opens the event log in every version); the records go in
# afterwards in one transaction.
start
curl -s -o /dev/null -d 'dataIni=01012000&dataFim=01012000' "http://127.0.0.1:$port/metodos/obtemLog"
stop
python3 - "$work/VelmarSrv/logPLC.bin" "$records" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
n = int(sys.argv[2])
db.execute("BEGIN")
db.executemany(
    "INSERT INTO tbLog(ID, horario, usuarioID, nRele, releTempo, texto, textoTempo, metodo, nsPLC, nsLeitor)"
    " VALUES(?, ?, ?, 1, 3000, ?, 4000, 'comando', '0000000000001234', '0000000000005678')",
    ((i, "2014-02-01 %02d:%02d:%02d.%03d" % (i // 3600000 % 24, i // 60000 % 60, i // 1000 % 60, i % 1000),
      "usuario %d" % i, "BEM VINDO %d" % i) for i in range(1, n + 1)))
db.commit()
PY
start

python3 - "$pid" "$port" "$clients" "$records" <<'PY'
import socket, sys, threading, time
pid, port, clients, records = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])

def status(key):
    with open("/proc/%s/status" % pid) as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0

idle = status("VmRSS")
body = "numeroSerie=&dataIni=01022014&dataFim=01022014"
request = ("POST /metodos/obtemLog HTTP/1.1\r\nHost: b\r\nConnection: close\r\n"
           "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: %d\r\n\r\n%s" % (len(body), body))
got = [b""] * clients

def client(i):
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(request.encode())
    parts = []
    while True:
        data = s.recv(65536)
        if not data:
            break
        parts.append(data)
        time.sleep(0.005)
    got[i] = b"".join(parts)

t0 = time.time()
threads = [threading.Thread(target=client, args=(i,)) for i in range(clients)]
for t in threads:
    t.start()
for t in threads:
    t.join()
seconds = time.time() - t0
peak = status("VmHWM")
# Complete: the answer ends as the array and the envelope do (a chunked one with its last chunk).
complete = sum(1 for g in got if g.rstrip(b"\r\n0").endswith(b']"}'))
size = max(len(g) for g in got)
print("BENCH obtemlog records=%d clients=%d rss_idle_mb=%.1f rss_peak_mb=%.1f answer_mb=%.1f complete=%d "
      "seconds=%.1f" % (records, clients, idle / 1024, peak / 1024, size / 1048576, complete, seconds))
PY
