// The browser board: one WebSocket to the simulator. Inputs go out as commands (the same events
// as the terminal keys and scenario lines); serial text, state and edges come back.
import { Waveform } from "./wave.js";

const $ = (id) => document.getElementById(id);
const socket = new WebSocket(`ws://${location.host}/ws`);
const wave = new Waveform($("wave"));
let run = null;
let paused = false;
let shownSpeed = "1x";
let buttonHeldBy = null;  // "pointer" or "key" while B1 is held from the page
let savedParts = [];

function send(command) {
  if (socket.readyState === WebSocket.OPEN) socket.send(JSON.stringify(command));
}

function showMessage(text, ok = false) {
  const box = $("message");
  box.textContent = text;
  box.classList.toggle("ok", ok);
}

// ---- serial console -------------------------------------------------------------------------

const consoleBox = $("console");
const kConsoleLimit = 200000;  // characters kept on the page

function appendConsole(text, className) {
  const atBottom = consoleBox.scrollTop + consoleBox.clientHeight >= consoleBox.scrollHeight - 4;
  if (className) {
    const span = document.createElement("span");
    span.className = className;
    span.textContent = text;
    consoleBox.append(span);
  } else {
    consoleBox.append(document.createTextNode(text));
  }
  while (consoleBox.textContent.length > kConsoleLimit && consoleBox.firstChild) {
    consoleBox.firstChild.remove();
  }
  if (atBottom) consoleBox.scrollTop = consoleBox.scrollHeight;
}

$("send-form").addEventListener("submit", (event) => {
  event.preventDefault();
  const input = $("send");
  if (!input.value) return;
  const text = input.value + "\r\n";
  send({ type: "send", text });
  appendConsole(`› ${input.value}\n`, "sent");
  input.value = "";
});

// ---- B1 ---------------------------------------------------------------------------------------

const b1 = $("b1");

function holdButton(by) {
  if (buttonHeldBy) return;
  buttonHeldBy = by;
  b1.classList.add("pressed");
  b1.setAttribute("aria-pressed", "true");
  send({ type: "button", pressed: true });
}

function releaseButton(by) {
  if (buttonHeldBy !== by) return;
  buttonHeldBy = null;
  b1.classList.remove("pressed");
  b1.setAttribute("aria-pressed", "false");
  send({ type: "button", pressed: false });
}

b1.addEventListener("pointerdown", (event) => {
  b1.setPointerCapture(event.pointerId);
  holdButton("pointer");
});
b1.addEventListener("pointerup", () => releaseButton("pointer"));
b1.addEventListener("pointercancel", () => releaseButton("pointer"));

const isHoldKey = (event, target) =>
  (target === b1 && (event.key === " " || event.key === "Enter")) ||
  ((event.key === "b" || event.key === "B") && !(event.target instanceof HTMLInputElement));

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

const pot = $("pot");
pot.addEventListener("input", () => {
  const volts = Number(pot.value);
  $("pot-volts").textContent = `${volts.toFixed(2)} V`;
  send({ type: "pot", volts });
});

// ---- run controls -----------------------------------------------------------------------------

$("pause").addEventListener("click", () => send({ type: paused ? "resume" : "pause" }));
$("reset").addEventListener("click", () => send({ type: "reset" }));
for (const radio of document.querySelectorAll("input[name=speed]")) {
  radio.addEventListener("change", () => send({ type: "speed", speed: radio.value }));
}
$("save").addEventListener("click", () => send({ type: "save" }));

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

function startRun(number) {
  if (run === number) return;
  run = number;
  consoleBox.textContent = "";
  wave.clear();
}

function showState(state) {
  startRun(state.run);
  paused = state.paused;
  $("sim-time").textContent = `${state.time.toFixed(3)} s`;
  $("rtf").textContent = state.paused || state.halted ? "–" : `${state.rtf.toFixed(2)}×`;
  const runState = $("run-state");
  const mode = state.halted ? "halted" : state.paused ? "paused" : "running";
  runState.textContent = state.halted ? `halted: ${state.halted}` : mode;
  runState.className = `run-state ${mode}`;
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
  if (!buttonHeldBy) b1.classList.toggle("pressed", state.button);
  if (document.activeElement !== pot) {
    pot.value = state.volts;
    $("pot-volts").textContent = `${state.volts.toFixed(2)} V`;
  }
  wave.update(state);
  const interval = wave.led.interval();
  $("led-period").textContent =
    interval === null ? "–" : `${Math.round(interval * 1000)} ms between toggles`;
  $("duty").textContent = state.duty === undefined ? "–" : `${state.duty} %`;
  $("pwm-period").textContent =
    state.pwm_period_ms === undefined ? "–" : `${state.pwm_period_ms.toFixed(2)} ms`;
}

socket.addEventListener("message", (event) => {
  const message = JSON.parse(event.data);
  switch (message.type) {
    case "hello":
      $("image").textContent = message.image.split("/").pop();
      $("image").title = message.image;
      startRun(message.run);
      appendConsole(message.serial);
      for (const report of message.reports) showMessage(report);
      break;
    case "serial":
      startRun(message.run);
      appendConsole(message.text);
      break;
    case "state":
      showState(message);
      break;
    case "scenario":  // in parts, the last one marked done
      savedParts.push(message.text);
      if (message.done) {
        download(message.name, savedParts.join(""));
        savedParts = [];
        showMessage(`scenario saved as ${message.name}`, true);
      }
      break;
    case "report":  // what the simulator saw go wrong, such as a task's stack overflowing
      if (message.run === run) showMessage(message.text);
      break;
    case "error":
      showMessage(`refused: ${message.message}`);
      break;
  }
});
socket.addEventListener("close", () => {
  const runState = $("run-state");
  runState.textContent = "disconnected";
  runState.className = "run-state closed";
});

function frame() {
  wave.draw();
  requestAnimationFrame(frame);
}
requestAnimationFrame(frame);
