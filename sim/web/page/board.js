// The browser board: one WebSocket to the simulator. Inputs go out as commands (the same events
// as the terminal keys and scenario lines); serial text, state and edges come back. A page that
// is not live says why, disables what cannot act, and connects again when the server is back.
import { Plotter } from "./plot.js";
import { Scope } from "./wave.js";

const $ = (id) => document.getElementById(id);
const scope = new Scope($("wave"), (text) => { $("cursors").textContent = text; });
const plotter = new Plotter($("plot"), $("plot-legend"));
let socket = null;
let live = false;
let closeReason = null;  // what the server said before closing: refused, or the run's end
let paused = false;
let shownSpeed = "1x";
let buttonHeldBy = null;  // "pointer" or "key" while B1 is held from this page
let downloads = {};       // parts of the files on their way, by kind

function send(command) {
  if (live && socket.readyState === WebSocket.OPEN) socket.send(JSON.stringify(command));
}

function showMessage(text, ok = false) {
  const box = $("message");
  box.textContent = text;
  box.classList.toggle("ok", ok);
}

// ---- live or not --------------------------------------------------------------------------------

function setLive(on, why = "") {
  live = on;
  document.body.classList.toggle("offline", !on);
  for (const control of document.querySelectorAll(".live-only, .live-only input")) control.disabled = !on;
  const banner = $("offline");
  banner.hidden = on;
  banner.textContent = why;
  if (!on) {
    motion.running = false;
    const runState = $("run-state");
    runState.textContent = closeReason?.refused ? "refused" : "not connected";
    runState.className = "run-state closed";
    $("rtf").textContent = "–";
    $("pages").textContent = "";
    letGoOfButton();
  }
}

function connect() {
  closeReason = null;
  socket = new WebSocket(`ws://${location.host}/ws`);
  socket.addEventListener("message", (event) => onMessage(event.data));
  socket.addEventListener("close", () => {
    const wasLive = live;
    let why;
    if (closeReason?.refused) why = `This page was refused: ${closeReason.refused}. Trying again every few seconds.`;
    else if (closeReason?.ended) why = `The run has ended: ${closeReason.ended}. This page connects again when the simulator is back.`;
    else if (wasLive) why = "The simulator has stopped answering (stopped or gone). This page connects again when it is back.";
    else why = "No simulator answers at this address. This page connects again when one does.";
    setLive(false, why);
    setTimeout(connect, closeReason?.refused ? 4000 : 1500);
  });
}

// ---- serial console -----------------------------------------------------------------------------

const consoleBox = $("console");
const kShownLimit = 60000;        // characters kept on screen; the whole text stays downloadable
const kKeptLimit = 32 * 1024 * 1024;
let wholeText = [];               // every piece of text the page has shown, for the download
let wholeLength = 0;
let shownLength = 0;
let lastChar = "\n";
let pendingText = "";             // to go on screen at the next animation frame

function appendConsole(text, className) {
  if (!text) return;
  wholeText.push(text);
  wholeLength += text.length;
  while (wholeLength > kKeptLimit && wholeText.length > 1) wholeLength -= wholeText.shift().length;
  if (className) {
    flushConsole();
    const span = document.createElement("span");
    span.className = className;
    span.textContent = text;
    addShown(span, text.length);
  } else {
    pendingText += text;
    scheduleDraw();
  }
  lastChar = text[text.length - 1];
}

function flushConsole() {
  if (!pendingText) return;
  addShown(document.createTextNode(pendingText), pendingText.length);
  pendingText = "";
}

function addShown(node, length) {
  const atBottom = consoleBox.scrollTop + consoleBox.clientHeight >= consoleBox.scrollHeight - 4;
  consoleBox.append(node);
  shownLength += length;
  // Past the limit the oldest lines leave the screen, whole lines at a time.
  while (shownLength > kShownLimit && consoleBox.firstChild) {
    const first = consoleBox.firstChild;
    const excess = shownLength - kShownLimit;
    const text = first.textContent;
    if (text.length <= excess || first.nodeType !== Node.TEXT_NODE) {
      shownLength -= text.length;
      first.remove();
    } else {
      const cut = text.indexOf("\n", excess);
      const keep = cut < 0 ? "" : text.slice(cut + 1);
      shownLength -= text.length - keep.length;
      first.textContent = keep;
      break;
    }
  }
  $("console-note").hidden = wholeLength <= shownLength;
  $("console-note").textContent = "Earlier text has left the screen: the text button downloads all of it.";
  if (atBottom) consoleBox.scrollTop = consoleBox.scrollHeight;
}

function clearConsole() {
  consoleBox.textContent = "";
  wholeText = [];
  wholeLength = shownLength = 0;
  pendingText = "";
  lastChar = "\n";
  $("console-note").hidden = true;
}

const kSendLimit = 256;       // bytes in one send command
const kPasteLimit = 16384;    // characters in one line typed or pasted
const encoder = new TextEncoder();

// Text in pieces of at most kSendLimit bytes, split between characters.
function pieces(text) {
  const out = [];
  let piece = "";
  for (const character of text) {
    if (encoder.encode(piece + character).length > kSendLimit) {
      out.push(piece);
      piece = "";
    }
    piece += character;
  }
  if (piece) out.push(piece);
  return out;
}

const endingNames = { "\r\n": "⏎ CR LF", "\n": "⏎ LF", "\r": "⏎ CR", "": "" };

$("send-form").addEventListener("submit", (event) => {
  event.preventDefault();
  const input = $("send");
  const ending = JSON.parse(`"${$("line-ending").value}"`);
  if (!input.value && !ending) return;
  if (input.value.length > kPasteLimit) {
    showMessage(`not sent: ${input.value.length} characters, more than ${kPasteLimit} in one go`);
    return;
  }
  for (const piece of pieces(input.value + ending)) send({ type: "send", text: piece });
  // On a line of its own, so it is not read as part of the board's text.
  const start = lastChar === "\n" ? "" : "\n";
  appendConsole(`${start}› ${input.value} ${endingNames[ending]}\n`, "sent");
  input.value = "";
});

$("console-download").addEventListener("click", () => download("nivara-serial.txt", wholeText.join("")));

// ---- B1 ---------------------------------------------------------------------------------------

const b1 = $("b1");

function holdButton(by) {
  if (buttonHeldBy || !live) return;
  buttonHeldBy = by;
  b1.classList.add("pressed");
  b1.setAttribute("aria-pressed", "true");
  send({ type: "button", pressed: true });
}

function releaseButton(by) {
  if (buttonHeldBy !== by) return;
  buttonHeldBy = null;
  send({ type: "button", pressed: false });
}

function letGoOfButton() {
  buttonHeldBy = null;
}

b1.addEventListener("pointerdown", (event) => {
  b1.setPointerCapture(event.pointerId);
  holdButton("pointer");
});
b1.addEventListener("pointerup", () => releaseButton("pointer"));
b1.addEventListener("pointercancel", () => releaseButton("pointer"));

const isHoldKey = (event, target) =>
  (target === b1 && (event.key === " " || event.key === "Enter")) ||
  ((event.key === "b" || event.key === "B") &&
   !(event.target instanceof HTMLInputElement || event.target instanceof HTMLSelectElement));

document.addEventListener("keydown", (event) => {
  if (!isHoldKey(event, event.target)) return;
  event.preventDefault();
  if (!event.repeat) holdButton("key");
});
document.addEventListener("keyup", (event) => {
  if (!isHoldKey(event, event.target)) return;
  event.preventDefault();
  releaseButton("key");
});
// A button held when the page loses focus would never see its key come up.
window.addEventListener("blur", () => releaseButton("key"));
b1.addEventListener("click", (event) => event.preventDefault());

// ---- potentiometer ----------------------------------------------------------------------------

// One command per animation frame while the slider moves: the latest value.
const pot = $("pot");
let potToSend = null;
pot.addEventListener("input", () => {
  const volts = Number(pot.value);
  $("pot-volts").textContent = `${volts.toFixed(2)} V`;
  if (potToSend === null) {
    requestAnimationFrame(() => {
      send({ type: "pot", volts: potToSend });
      potToSend = null;
    });
  }
  potToSend = volts;
});

// ---- run controls -----------------------------------------------------------------------------

$("pause").addEventListener("click", () => send({ type: paused ? "resume" : "pause" }));
$("reset").addEventListener("click", () => send({ type: "reset" }));
for (const radio of document.querySelectorAll("input[name=speed]")) {
  radio.addEventListener("change", () => send({ type: "speed", speed: radio.value }));
}
$("save").addEventListener("click", () => send({ type: "save" }));
$("vcd").addEventListener("click", () => send({ type: "vcd" }));
$("zoom-in").addEventListener("click", () => { scope.zoom(0.5); scheduleDraw(); });
$("zoom-out").addEventListener("click", () => { scope.zoom(2); scheduleDraw(); });
$("follow").addEventListener("click", () => { scope.followRun(); scheduleDraw(); });
$("trigger").addEventListener("change", () => { scope.setTrigger($("trigger").value); scheduleDraw(); });
$("wave").addEventListener("pointerup", scheduleDraw);
$("wave").addEventListener("pointermove", scheduleDraw);
$("wave").addEventListener("wheel", scheduleDraw);

function download(name, text) {
  const link = document.createElement("a");
  link.href = URL.createObjectURL(new Blob([text], { type: "text/plain" }));
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 10000);
}

// ---- messages from the simulator --------------------------------------------------------------

let run = null;

function startRun(number) {
  if (run === number) return;
  run = number;
  clearConsole();
  plotter.clear();
  scope.reset(0);
  showMessage("");
}

// The scope moves on smoothly between updates while the run goes: it shows the time between the
// last two updates' times, a step behind the latest, so every edge it draws has arrived.
const motion = { from: 0, to: 0, at: 0, interval: 40, running: false };

function followMotion(state) {
  const now = performance.now();
  motion.interval = Math.min(200, Math.max(10, now - motion.at));
  motion.from = motion.running ? shownTime() : state.time;
  motion.to = state.time;
  motion.at = now;
  motion.running = live && !state.paused && !state.halted;
}

function shownTime() {
  if (!motion.running) return motion.to;
  const part = Math.min(1, (performance.now() - motion.at) / motion.interval);
  return motion.from + (motion.to - motion.from) * part;
}

let lastStateText = "";

let updates = 0;

function showState(state) {
  updates++;
  startRun(state.run);
  followMotion(state);
  paused = state.paused;
  $("sim-time").textContent = `${state.time.toFixed(3)} s`;
  $("rtf").textContent = state.paused || state.halted ? "–" : `${state.rtf.toFixed(2)}×`;
  const runState = $("run-state");
  const mode = state.halted ? "halted" : state.paused ? "paused" : "running";
  runState.textContent = state.halted ? `halted: ${state.halted}` : mode;
  runState.className = `run-state ${mode}`;
  $("pages").textContent = state.pages === 1 ? "1 page open" : `${state.pages} pages open`;
  $("pause").textContent = state.paused ? "Resume" : "Pause";
  // Only a change of the run's speed moves the radios: a frame sent before the server heard a
  // click must not undo it.
  if (state.speed !== shownSpeed) {
    shownSpeed = state.speed;
    for (const radio of document.querySelectorAll("input[name=speed]")) {
      radio.checked = radio.value === state.speed;
    }
  }
  $("ld4").classList.toggle("on", state.led);
  // The board's B1, whoever holds it; outlined when another page does.
  const down = state.button || buttonHeldBy !== null;
  b1.classList.toggle("pressed", down);
  b1.classList.toggle("held-elsewhere", state.button && buttonHeldBy === null);
  b1.setAttribute("aria-pressed", String(down));
  if (document.activeElement !== pot && potToSend === null) {
    pot.value = state.volts;
    $("pot-volts").textContent = `${state.volts.toFixed(2)} V`;
  }
  scope.addEdges(state.edges);
  scope.addBytes(state.tx);
  scope.setNow(shownTime());
  const interval = scope.byId.PA5.interval();
  $("led-period").textContent =
    interval === null ? "–" : `${Math.round(interval * 1000)} ms between toggles`;
  $("duty").textContent = state.duty === undefined ? "–" : `${state.duty} %`;
  $("pwm-period").textContent =
    state.pwm_period_ms === undefined ? "–" : `${state.pwm_period_ms.toFixed(2)} ms`;
  scheduleDraw();
}

function onDownloadPart(message) {
  const parts = (downloads[message.kind] ??= []);
  parts.push(message.text);
  if (!message.done) return;
  delete downloads[message.kind];
  download(message.name, parts.join(""));
  showMessage(`${message.kind === "scenario" ? "scenario" : "trace"} saved as ${message.name}`, true);
}

function onMessage(text) {
  // A paused board sends the same state again and again: nothing to do then.
  if (text === lastStateText) return;
  const message = JSON.parse(text);
  if (message.type === "state") lastStateText = text;
  switch (message.type) {
    case "hello":
      setLive(true);
      $("image").textContent = message.image.split("/").pop();
      $("image").title = message.image;
      run = null;
      lastStateText = "";
      startRun(message.run);
      appendConsole(message.serial);
      scope.start(message.levels, message.time);
      scope.addEdges(message.edges);
      scope.addBytes(message.tx);
      for (const report of message.reports) showMessage(report);
      break;
    case "serial":
      startRun(message.run);
      appendConsole(message.text);
      plotter.add(message.text, motion.to);
      break;
    case "state":
      showState(message);
      break;
    case "download":  // in parts, the last one marked done
      onDownloadPart(message);
      break;
    case "report":  // what the simulator saw go wrong, such as a task's stack overflowing
      if (message.run === run) showMessage(message.text);
      break;
    case "error":
      showMessage(`refused: ${message.message}`);
      break;
    case "refused":
      closeReason = { refused: message.reason };
      break;
    case "ended":
      closeReason = { ended: message.reason };
      break;
  }
}

// ---- drawing: only when something shown has changed ------------------------------------------

let drawPending = false;
let framesDrawn = 0;
function scheduleDraw() {
  if (drawPending) return;
  drawPending = true;
  requestAnimationFrame(() => {
    drawPending = false;
    flushConsole();
    if (motion.running) scope.setNow(shownTime());
    if (scope.draw()) framesDrawn++;
    plotter.draw();
    if (motion.running && live) scheduleDraw();
  });
}

// For the benchmark, which fills the console and counts the updates and the frames drawn.
window.boardPage = { appendConsole, framesDrawn: () => framesDrawn, updates: () => updates };

for (const control of document.querySelectorAll(".live-only, .live-only input")) control.disabled = true;
connect();
