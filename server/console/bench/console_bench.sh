#!/usr/bin/env bash
# The web console's figures against the program in simulation mode with one controller:
# - page weight: the bytes of the console's files as served (index.html, console.css, console.js);
# - first render: /console/ opened signed in, in headless Chromium (the system's, over its DevTools
#   pipe), one tab reloaded ignoring the cache: its first contentful paint, and the time until the
#   controller's card is shown (the console usable), median of 7 loads;
# - the door path: a code typed on the simulated keypad, then '#' -> the processing page (answering at
#   once with a pulse of relay 1) -> the pulse at the controller (the simulator's own time stamp), p50
#   and p99 of 200 events after 20 left out, with no live-log subscriber and with 100 open
#   Server-Sent Events feeds of the live log (each read as it comes, by a process of their own),
#   alternated twice.
# Goals: pages < 150 KB, first render < 300 ms, keypad p99 with 100 subscribers unchanged and < 5 ms.
# Run: ninja -C build/release velmarsrv, then server/console/bench/console_bench.sh (BUILD_DIR=... for
# another build tree). The last line is the BENCH line.
set -euo pipefail
# shellcheck source=../../../scripts/bench-lib.sh
. "$(dirname "$0")/../../../scripts/bench-lib.sh"
bench_need chromium curl -- chromium curl

# The processing page: every event answered at once with a pulse of relay 1.
page=$(free_port)
python3 - "$page" > "$work/page.log" 2>&1 <<'PY' &
import http.server, sys
class Page(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Head and body go in two writes: without this the body waits for the program's delayed ACK.
    disable_nagle_algorithm = True
    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", 0)))
        body = b'{"metodo":"comando","nRele":1,"releTempo":1,"texto":"","txttempo":0}'
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    do_GET = do_POST
    def log_message(self, *args):
        pass
http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[1])), Page).serve_forever()
PY
pids+=($!)
wait_until 20 curl -sf -o /dev/null -X POST "http://127.0.0.1:$page/p" || { echo "the page did not start" >&2; exit 1; }

mkdir -p "$work/data/VelmarSrv"
printf '[CONFIG]\nUSAR_PROXY=0\nCOMANDO_TECLADO=http://127.0.0.1:%s/p\nCACHE=2\n[PROTECAO]\nSENHA_CONFIG=senha-bench\n' \
    "$page" > "$work/data/VelmarSrv/config.ini"
start_velmar
serial=0000000000004242
plug_controller $serial

page_bytes=0
for f in index.html console.css console.js; do
    n=$(curl -sf "http://127.0.0.1:$http_port/console/$f" | wc -c)
    [ "$n" -gt 0 ] || { echo "/console/$f is not served" >&2; exit 1; }
    page_bytes=$((page_bytes + n))
done

python3 - "$http_port" "$sim_port" "$page_bytes" "$serial" "$work" <<'PY'
import datetime, json, os, statistics, subprocess, sys, time, urllib.request
port, sim, page_bytes, serial, work = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]

def call(p, path, body=None, headers={}):
    req = urllib.request.Request("http://127.0.0.1:%d%s" % (p, path), data=None if body is None else body.encode(),
                                 headers=headers)
    with urllib.request.urlopen(req, timeout=20) as r:
        return r.status, dict(r.headers), r.read()

def pulses():
    return json.loads(call(sim, "/sim/controllers/" + serial)[2])["pulses"]

def stamp(at):
    return datetime.datetime.strptime(at, "%Y-%m-%dT%H:%M:%S.%fZ").replace(tzinfo=datetime.timezone.utc).timestamp()

def door_path(events, warm_up=20):
    times = []
    for i in range(warm_up + events):
        before = len(pulses())
        call(sim, "/sim/controllers/%s/keys" % serial, json.dumps({"keys": str(100 + i % 900)}))
        t0 = time.time()
        call(sim, "/sim/controllers/%s/keys" % serial, json.dumps({"keys": "#"}))
        deadline = time.time() + 10
        while True:
            # The simulator keeps the last pulses; their count stops growing once it is full, the last
            # stamp does not.
            p = pulses()
            if len(p) > before or (p and before and stamp(p[-1]["at"]) >= t0):
                break
            if time.time() > deadline:
                raise SystemExit("no pulse for event %d" % i)
            time.sleep(0.002)  # the stamp is the simulator's: polling late does not change it
        if i >= warm_up:
            times.append((stamp(p[-1]["at"]) - t0) * 1000)
    times.sort()
    return statistics.median(times), times[int(len(times) * 0.99) - 1]

# 100 live-log subscribers in a process of their own (one thread, non-blocking sockets), so that reading
# them does not hold up the clock of the door path.
status, headers, body = call(port, "/console/api/login", json.dumps({"senha": "senha-bench"}), {"Content-Type": "application/json"})
cookie = headers["Set-Cookie"].split(";")[0]
SUBSCRIBERS = r'''
import selectors, socket, sys
port, cookie, count_file = int(sys.argv[1]), sys.argv[2], sys.argv[3]
sel = selectors.DefaultSelector()
for _ in range(100):
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(("GET /console/api/log HTTP/1.1\r\nHost: b\r\nCookie: %s\r\nAccept: text/event-stream\r\n\r\n" % cookie).encode())
    s.setblocking(False)
    sel.register(s, selectors.EVENT_READ)
lines = 0
open_feeds = 100
while open_feeds:
    for key, _ in sel.select(timeout=0.5):
        data = key.fileobj.recv(65536)
        if not data:
            sel.unregister(key.fileobj)
            open_feeds -= 1
        lines += data.count(b"\ndata: ") + data.startswith(b"data: ")
    with open(count_file + ".tmp", "w") as f:
        f.write("%d %d\n" % (open_feeds, lines))
    import os
    os.replace(count_file + ".tmp", count_file)
'''
count_file = os.path.join(work, "feeds")
def feeds():
    try:
        with open(count_file) as f:
            return [int(x) for x in f.read().split()]
    except (OSError, ValueError):
        return [0, 0]

results = {"none": [], "subs": []}
lines = []
for round in range(2):
    results["none"].append(door_path(200))
    subs = subprocess.Popen([sys.executable, "-c", SUBSCRIBERS, str(port), cookie, count_file])
    deadline = time.time() + 30
    while feeds()[0] < 100 or feeds()[1] < 100 * 100:  # every feed open and given its first lines
        if time.time() > deadline or subs.poll() is not None:
            subs.kill()
            raise SystemExit("the 100 live-log feeds did not open: %s" % feeds())
        time.sleep(0.05)
    before = feeds()[1]
    results["subs"].append(door_path(200))
    lines.append((feeds()[1] - before) / 100.0)
    subs.kill()
    subs.wait()
    os.unlink(count_file)

def worst(key, idx):
    return max(r[idx] for r in results[key])

# First render, signed in: the console's first contentful paint and the time until the controller's card
# is there, taken by the page itself (an observer installed before the page's own scripts run).
profile = os.path.join(work, "chromium")
to_r, to_w = os.pipe()
from_r, from_w = os.pipe()
def child():
    # The DevTools pipe is read on descriptor 3 and written on 4; moved out of the way first, so that
    # neither end is overwritten by the other.
    os.dup2(to_r, 200)
    os.dup2(from_w, 201)
    os.dup2(200, 3)
    os.dup2(201, 4)
browser = subprocess.Popen(["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                            "--disable-background-networking", "--disable-component-update", "--disable-sync",
                            "--disable-extensions", "--no-first-run", "--no-default-browser-check",
                            "--user-data-dir=" + profile, "--remote-debugging-pipe", "about:blank"],
                           preexec_fn=child, close_fds=False, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
os.close(to_r)
os.close(from_w)
pending = b""
next_id = [0]
def cdp(method, params={}, session=None, timeout=20):
    global pending
    next_id[0] += 1
    msg = {"id": next_id[0], "method": method, "params": params}
    if session:
        msg["sessionId"] = session
    os.write(to_w, json.dumps(msg).encode() + b"\0")
    deadline = time.time() + timeout
    while True:
        while b"\0" in pending:
            raw, pending = pending.split(b"\0", 1)
            answer = json.loads(raw)
            if answer.get("id") == next_id[0]:
                return answer
        if time.time() > deadline:
            raise SystemExit("the browser did not answer " + method)
        chunk = os.read(from_r, 1 << 20)
        if not chunk:
            raise SystemExit("the browser closed its pipe")
        pending += chunk
def value(session, expression):
    r = cdp("Runtime.evaluate", {"expression": expression, "returnByValue": True, "awaitPromise": True}, session)
    return r.get("result", {}).get("result", {}).get("value")
def open_tab():
    target = cdp("Target.createTarget", {"url": "about:blank"})["result"]["targetId"]
    return target, cdp("Target.attachToTarget", {"targetId": target, "flatten": True})["result"]["sessionId"]
def wait_value(session, expression, what, limit=20):
    deadline = time.time() + limit
    while time.time() < deadline:
        v = value(session, expression)
        if v:
            return v
        time.sleep(0.02)
    raise SystemExit("never: " + what)

console = "http://127.0.0.1:%d/console/" % port
card = "[data-testid=device-%s]" % serial
target, session = open_tab()  # signs in once; the cookie serves every later tab
cdp("Page.navigate", {"url": console}, session)
wait_value(session, "!!document.querySelector('[data-testid=login-password]') && document.readyState === 'complete'", "the sign-in form")
value(session, "document.querySelector('[data-testid=login-password]').value = 'senha-bench';"
               "document.querySelector('[data-testid=login-submit]').click(); true")
wait_value(session, "!!document.querySelector('%s')" % card, "the controller card after signing in")
cdp("Target.closeTarget", {"targetId": target})
observer = ("new MutationObserver((m, o) => { if (document.querySelector('%s')) { window.__ready = performance.now(); o.disconnect(); } })"
            ".observe(document, {childList: true, subtree: true});" % card)
# One tab loads the page again and again, ignoring the browser's cache (as shift-reload): every load
# fetches everything from the program, and the figure is the page's, not that of the browser starting a renderer process.
target, session = open_tab()
cdp("Page.enable", {}, session)
cdp("Page.addScriptToEvaluateOnNewDocument", {"source": observer}, session)
cdp("Page.navigate", {"url": console}, session)
wait_value(session, "window.__ready", "the controller card")
paints, ready = [], []
for _ in range(7):
    origin = value(session, "performance.timeOrigin")
    cdp("Page.reload", {"ignoreCache": True}, session)
    ready.append(wait_value(session, "performance.timeOrigin > %r && window.__ready" % origin, "the controller card"))
    paints.append(wait_value(session, "(performance.getEntriesByName('first-contentful-paint')[0] || {}).startTime",
                             "a contentful paint"))
cdp("Target.closeTarget", {"targetId": target})
browser.terminate()
browser.wait()
first_render, usable = statistics.median(paints), statistics.median(ready)

print("console pages: %.1f KB (goal < 150)" % (page_bytes / 1024))
print("/console/ signed in: first contentful paint median %.0f ms, controller card shown median %.0f ms of %d loads (goal < 300)"
      % (first_render, usable, len(paints)))
for i in range(2):
    print("round %d: keypad '#' -> page -> pulse, no subscriber: p50 %.2f ms p99 %.2f ms; 100 live-log subscribers "
          "(%.0f lines each meanwhile): p50 %.2f ms p99 %.2f ms"
          % (i + 1, results["none"][i][0], results["none"][i][1], lines[i], results["subs"][i][0], results["subs"][i][1]))
print("BENCH console page_kb=%.0f first_render_ms=%.0f keypad_p99_ms_100_subscribers=%.2f keypad_p99_ms_no_subscriber=%.2f"
      % (page_bytes / 1024, first_render, worst("subs", 1), worst("none", 1)))
PY
