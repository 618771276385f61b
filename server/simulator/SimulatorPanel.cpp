// The simulator's panel page.
#include "SimulatorPanel.h"

namespace velmar {

namespace {

// Display texts come from the program and may hold anything: the script only ever sets them as
// text (textContent), never as markup.
constexpr std::string_view kPage = R"PANEL(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Controller and reader simulator</title>
<style>
  body { font-family: system-ui, sans-serif; margin: 0; background: #e9ecef; color: #222; }
  header { background: #2b3a4a; color: #fff; padding: 10px 16px; display: flex; gap: 16px; align-items: center; flex-wrap: wrap; }
  header h1 { font-size: 18px; margin: 0 16px 0 0; font-weight: 600; }
  header form { display: flex; gap: 6px; align-items: center; }
  header input { font-family: monospace; font-size: 14px; width: 17ch; padding: 4px 6px; }
  #link { font-size: 13px; opacity: .8; }
  #link.down { color: #ffb4a8; opacity: 1; }
  #message { font-size: 13px; color: #ffd479; }
  main { display: flex; flex-wrap: wrap; gap: 16px; padding: 16px; align-items: flex-start; }
  #empty { padding: 0 16px; color: #666; }
  .card { background: #fff; border-radius: 8px; box-shadow: 0 1px 3px rgba(0,0,0,.2); padding: 12px; }
  .head { display: flex; align-items: center; gap: 8px; margin-bottom: 8px; }
  .serial { font-family: monospace; font-weight: 600; font-size: 14px; flex: 1; }
  .badge { font-size: 11px; padding: 2px 6px; border-radius: 8px; background: #ccc; color: #333; }
  .badge.on { background: #2e7d32; color: #fff; }
  .lcd { background: #9cbf3b; border: 6px solid #333; border-radius: 4px; padding: 6px 8px;
         box-shadow: inset 0 0 8px rgba(0,0,0,.35); }
  .line { font-family: "DejaVu Sans Mono", "Courier New", monospace; font-size: 18px; line-height: 1.25;
          white-space: pre; color: #1a2608; letter-spacing: 1px; }
  .controls { display: flex; gap: 16px; margin-top: 10px; align-items: flex-start; }
  .lamps, .sensors { display: flex; flex-direction: column; gap: 8px; }
  .lamp { display: flex; align-items: center; gap: 6px; font-size: 13px; }
  .lamp i { width: 18px; height: 18px; border-radius: 50%; background: #5a1d1d; border: 1px solid #333; display: inline-block; }
  .lamp.on i { background: #ff3b30; box-shadow: 0 0 10px 3px rgba(255,59,48,.8); }
  .keypad { display: grid; grid-template-columns: repeat(3, 40px); gap: 4px; }
  .keypad button { height: 34px; font-size: 16px; font-family: monospace; cursor: pointer; }
  .sensors button { font-size: 13px; padding: 4px 8px; cursor: pointer; width: 10em; white-space: nowrap; }
  .sensors button.on { background: #ffcc00; border-color: #a80; font-weight: 600; }
  .pulses { margin-top: 8px; font-size: 12px; font-family: monospace; color: #555; min-height: 3.6em; white-space: pre; }
  button.unplug { font-size: 12px; cursor: pointer; }
  #foreign { padding: 0 16px 16px; font-size: 13px; color: #444; display: flex; gap: 10px; align-items: center; flex-wrap: wrap; }
  #foreign .device { font-family: monospace; background: #fff; border-radius: 4px; padding: 2px 6px; }
  #readerbar { display: flex; gap: 10px; align-items: center; padding: 8px 16px; background: #d5dbe1; flex-wrap: wrap; }
  #readerbar h2 { font-size: 15px; margin: 0 10px 0 0; }
  #readerbar input { font-family: monospace; width: 10ch; padding: 3px 5px; }
  #readers { display: flex; flex-wrap: wrap; gap: 16px; padding: 16px; align-items: flex-start; }
  .reader img { display: block; width: 160px; height: 240px; background: #eee; border: 1px solid #999; margin-top: 8px; object-fit: contain; }
  .diodes { display: flex; gap: 10px; font-size: 13px; margin: 4px 0; }
  .diode i { width: 14px; height: 14px; border-radius: 50%; display: inline-block; border: 1px solid #333; vertical-align: middle; background: #444; }
  .diode.green.on i { background: #34c759; box-shadow: 0 0 8px 2px rgba(52,199,89,.8); }
  .diode.red.on i { background: #ff3b30; box-shadow: 0 0 8px 2px rgba(255,59,48,.8); }
  .fingerform { display: flex; gap: 4px; align-items: center; font-size: 13px; flex-wrap: wrap; }
  .fingerform input.name { width: 12ch; }
  .fingerform input.quality { width: 5ch; }
  .placed { font-size: 12px; color: #555; margin-top: 4px; min-height: 1.2em; }
</style>
</head>
<body>
<header>
  <h1>Controller simulator</h1>
  <form id="plug">
    <label for="serial">Serial number</label>
    <input id="serial" name="serial" inputmode="numeric" pattern="[0-9]{16}" maxlength="16"
           placeholder="16 digits" required title="exactly 16 digits">
    <button type="submit">Plug controller</button>
  </form>
  <span id="link">connecting…</span>
  <span id="message"></span>
</header>
<p id="empty">No controllers plugged.</p>
<main id="controllers"></main>
<div id="foreign" hidden></div>
<section id="readerbar">
  <h2>Fingerprint readers</h2>
  <form id="plugreader">
    <label for="readerserial">Serial</label>
    <input id="readerserial" maxlength="8" pattern="[!-~]{8}" placeholder="8 chars" required title="exactly 8 characters">
    <label for="readermake">Make</label>
    <select id="readermake"><option value="futronic">futronic</option><option value="griaule">griaule</option></select>
    <button type="submit">Plug reader</button>
  </form>
  <button id="plugunreadable">Plug reader without serial</button>
  <span id="noreaders"></span>
</section>
<main id="readers"></main>
<script>
"use strict";
const cards = new Map();
const list = document.getElementById("controllers");
const message = document.getElementById("message");
const link = document.getElementById("link");

async function call(method, url, body) {
  const options = { method, headers: {} };
  if (body !== undefined) {
    options.headers["Content-Type"] = "application/json";
    options.body = JSON.stringify(body);
  }
  const reply = await fetch(url, options);
  if (!reply.ok) {
    let text = "HTTP " + reply.status;
    try { text = (await reply.json()).error || text; } catch (e) {}
    throw new Error(text);
  }
  return reply.status === 204 ? null : reply.json();
}

function act(promise) {
  promise.then(() => { message.textContent = ""; poll(false); })
         .catch(e => { message.textContent = e.message; });
}

function element(tag, className, text) {
  const e = document.createElement(tag);
  if (className) e.className = className;
  if (text !== undefined) e.textContent = text;
  return e;
}

function controllerUrl(serial) {
  return "/sim/controllers/" + encodeURIComponent(serial);
}

function makeCard(serial) {
  const card = { root: element("div", "card"), lines: [], lamps: [], sensors: [], state: null };
  const head = element("div", "head");
  head.append(element("span", "serial", serial));
  card.keypad = element("span", "badge", "keypad off");
  head.append(card.keypad);
  const unplug = element("button", "unplug", "Unplug");
  unplug.onclick = () => act(call("DELETE", controllerUrl(serial)));
  head.append(unplug);
  card.root.append(head);

  const lcd = element("div", "lcd");
  for (let i = 0; i < 4; i++) {
    const line = element("div", "line", " ".repeat(20));
    card.lines.push(line);
    lcd.append(line);
  }
  card.root.append(lcd);

  const controls = element("div", "controls");
  const lamps = element("div", "lamps");
  for (let i = 1; i <= 2; i++) {
    const lamp = element("span", "lamp");
    lamp.append(element("i"), document.createTextNode("Relay " + i));
    card.lamps.push(lamp);
    lamps.append(lamp);
  }
  const keypad = element("div", "keypad");
  for (const key of "123456789*0#") {
    const button = element("button", "", key);
    button.onclick = () => act(call("POST", controllerUrl(serial) + "/keys", { keys: key }));
    keypad.append(button);
  }
  const sensors = element("div", "sensors");
  for (let i = 1; i <= 2; i++) {
    const button = element("button", "", "Sensor " + i);
    button.title = "click to trip or release";
    button.onclick = () => {
      const triggered = !(card.state && card.state.sensors && card.state.sensors[i - 1]);
      act(call("PUT", controllerUrl(serial) + "/sensors/" + i, { triggered }));
    };
    card.sensors.push(button);
    sensors.append(button);
  }
  controls.append(lamps, keypad, sensors);
  card.root.append(controls);
  card.pulses = element("div", "pulses");
  card.root.append(card.pulses);
  return card;
}

function update(card, c) {
  card.state = c;
  c.display.forEach((text, i) => { if (card.lines[i].textContent !== text) card.lines[i].textContent = text; });
  c.relays.forEach((on, i) => card.lamps[i].classList.toggle("on", on));
  (c.sensors || []).forEach((on, i) => {
    card.sensors[i].classList.toggle("on", on);
    card.sensors[i].textContent = "Sensor " + (i + 1) + (on ? ": tripped" : ": idle");
  });
  card.keypad.textContent = c.keypad ? "keypad on" : "keypad off";
  card.keypad.classList.toggle("on", c.keypad);
  const last = c.pulses.slice(-3).reverse()
    .map(p => "relay " + p.relay + " pulse " + p.time + " ms at " + p.at.substring(11, 23) + " UTC");
  card.pulses.textContent = last.length ? last.join("\n") : "no pulses yet";
}

function hex4(n) {
  return n.toString(16).toUpperCase().padStart(4, "0");
}

// Other HID devices on the bus: listed with their identifiers, each with an unplug button.
function showForeign(devices) {
  const box = document.getElementById("foreign");
  const key = JSON.stringify(devices);
  if (box.dataset.key === key) return;
  box.dataset.key = key;
  box.replaceChildren(element("span", "", "Other HID devices:"));
  for (const d of devices) {
    const item = element("span", "device", hex4(d.vendor) + ":" + hex4(d.product) + " ");
    const unplug = element("button", "unplug", "Unplug");
    unplug.onclick = () => act(call("DELETE", "/sim/hid/" + d.id));
    item.append(unplug);
    box.append(item);
  }
  box.hidden = devices.length === 0;
}

async function poll(again = true) {
  try {
    const controllers = await call("GET", "/sim/controllers");
    const seen = new Set();
    controllers.forEach((c, index) => {
      seen.add(c.serial);
      let card = cards.get(c.serial);
      if (!card) {
        card = makeCard(c.serial);
        cards.set(c.serial, card);
      }
      if (list.children[index] !== card.root) list.insertBefore(card.root, list.children[index] || null);
      update(card, c);
    });
    for (const [serial, card] of cards)
      if (!seen.has(serial)) { card.root.remove(); cards.delete(serial); }
    document.getElementById("empty").hidden = controllers.length > 0;
    showForeign(await call("GET", "/sim/hid"));
    link.textContent = "live";
    link.classList.remove("down");
  } catch (e) {
    link.textContent = "simulator unreachable: " + e.message;
    link.classList.add("down");
  }
  if (again) setTimeout(poll, 300);
}

// Fingerprint readers: one card each, with its diodes, a finger field and button, and the last frame.
const readerCards = new Map();
const readerList = document.getElementById("readers");

function makeReaderCard(r) {
  const url = "/sim/readers/" + encodeURIComponent(r.id);
  const card = { root: element("div", "card reader"), frameKey: null };
  const head = element("div", "head");
  head.append(element("span", "serial", r.id));
  card.iface = element("span", "badge", "");
  head.append(card.iface);
  const unplug = element("button", "unplug", "Unplug");
  unplug.onclick = () => act(call("DELETE", url));
  head.append(unplug);
  card.root.append(head);
  const diodes = element("div", "diodes");
  card.green = element("span", "diode green");
  card.green.append(element("i"), document.createTextNode(" green"));
  card.red = element("span", "diode red");
  card.red.append(element("i"), document.createTextNode(" red"));
  diodes.append(card.green, card.red);
  card.root.append(diodes);
  const form = element("form", "fingerform");
  const name = element("input", "name");
  name.placeholder = "finger name";
  name.required = true;
  name.maxLength = 63;
  const quality = element("input", "quality");
  quality.type = "number"; quality.min = 0; quality.max = 100; quality.value = 100;
  quality.title = "quality 0-100";
  const place = element("button", "", "Place finger");
  place.type = "submit";
  const lift = element("button", "", "Lift");
  lift.type = "button";
  lift.onclick = () => act(call("DELETE", url + "/finger"));
  form.append(name, quality, place, lift);
  form.onsubmit = event => {
    event.preventDefault();
    act(call("POST", url + "/finger", { finger: name.value, quality: Number(quality.value) }));
  };
  card.root.append(form);
  card.placed = element("div", "placed");
  card.root.append(card.placed);
  card.img = element("img");
  card.img.alt = "last frame";
  card.root.append(card.img);
  return card;
}

function updateReader(card, r) {
  card.iface.textContent = r.make + " · interface " + r.interface;
  card.green.classList.toggle("on", r.diodes.green > 0);
  card.red.classList.toggle("on", r.diodes.red > 0);
  card.placed.textContent = (r.finger ? "finger on sensor: " + r.finger.name + " (" + r.finger.quality + ")"
                                      : "no finger on sensor") + " · captures: " + r.captures;
  const key = r.frame ? r.frame + "#" + r.captures : null;
  if (key !== card.frameKey) {
    card.frameKey = key;
    if (r.frame) card.img.src = r.frame + "?n=" + r.captures + "&t=" + Date.now();
    else card.img.removeAttribute("src");
  }
}

async function pollReaders() {
  try {
    const readers = await call("GET", "/sim/readers");
    const seen = new Set();
    readers.forEach((r, index) => {
      seen.add(r.id);
      let card = readerCards.get(r.id);
      if (!card) { card = makeReaderCard(r); readerCards.set(r.id, card); }
      if (readerList.children[index] !== card.root) readerList.insertBefore(card.root, readerList.children[index] || null);
      updateReader(card, r);
    });
    for (const [id, card] of readerCards)
      if (!seen.has(id)) { card.root.remove(); readerCards.delete(id); }
    document.getElementById("noreaders").textContent = readers.length ? "" : "No readers plugged.";
  } catch (e) {
    document.getElementById("noreaders").textContent = e.message;
  }
  setTimeout(pollReaders, 400);
}

document.getElementById("plugreader").onsubmit = event => {
  event.preventDefault();
  const input = document.getElementById("readerserial");
  const make = document.getElementById("readermake").value;
  act(call("POST", "/sim/readers", { serial: input.value, make }).then(() => { input.value = ""; }));
};
document.getElementById("plugunreadable").onclick = () =>
  act(call("POST", "/sim/readers", { unreadable: true, make: document.getElementById("readermake").value }));
pollReaders();

document.getElementById("plug").onsubmit = event => {
  event.preventDefault();
  const input = document.getElementById("serial");
  act(call("POST", "/sim/controllers", { serial: input.value }).then(() => { input.value = ""; }));
};

poll();
</script>
</body>
</html>
)PANEL";

} // namespace

// Hands out the whole panel page, markup, style and script in one, as a view of a raw string
// literal with static storage, so the view stays valid for the life of the program and no copy is
// made. Inside the page the script reaches the simulator only through its /sim routes. It asks for
// /sim/controllers and then /sim/hid, and arms the next round 300 ms after each round ends. It
// asks for /sim/readers on its own 400 ms cycle. A failed fetch only changes a status text and
// never stops either cycle.
std::string_view simulatorPanelPage() {
    // Any button or form action goes through act(), which runs one extra poll(false) after success
    // so the change shows at once, without starting a second cycle. Cards are keyed by controller
    // serial or reader id, moved to match the order of the server's list, and removed when the id
    // is gone. The script expects four display strings, relay and sensor arrays, a keypad flag and
    // pulses with relay, time and at, of which it shows characters 11 to 22 of at. A reader image
    // reloads only when its frame URL or capture count changes.
    return kPage;
}

} // namespace velmar
