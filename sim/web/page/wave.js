// A logic-analyser view of the board's traced pins: one lane per pin (and the pot's volts as a
// curve), zoom and pan over the history the page holds, two cursors with the time between them,
// an edge trigger, and the UART bytes written on the TX lane. It draws only when asked to, after
// something it shows has changed.

const kMaxEdgesPerLane = 200000;  // the oldest go first
const kLeft = 92, kRight = 12, kAxis = 18;

class Lane {
  constructor(fields) {
    Object.assign(this, fields);  // id, name, colour, analog
    this.clear(false);
  }

  clear(initial) {
    this.times = [];
    this.values = [];
    this.initial = initial;  // the value before the first kept change
  }

  add(time, value) {
    this.times.push(time);
    this.values.push(value);
    if (this.times.length > kMaxEdgesPerLane * 1.25) {
      const drop = this.times.length - kMaxEdgesPerLane;
      this.initial = this.values[drop - 1];
      this.times.splice(0, drop);
      this.values.splice(0, drop);
    }
  }

  // Index of the first change at or after `time`.
  firstAt(time) {
    let low = 0, high = this.times.length;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (this.times[middle] < time) low = middle + 1; else high = middle;
    }
    return low;
  }

  valueBefore(index) {
    return index > 0 ? this.values[index - 1] : this.initial;
  }

  // Seconds between the last two changes, or null.
  interval() {
    const n = this.times.length;
    return n >= 2 ? this.times[n - 1] - this.times[n - 2] : null;
  }
}

export const kLanes = [
  { id: "PA5", name: "LD4 · PA5", colour: "#44ff66" },
  { id: "PA8", name: "PWM · PA8", colour: "#5cc8ff" },
  { id: "PA2", name: "TX · PA2", colour: "#ffcf5c" },
  { id: "PA3", name: "RX · PA3", colour: "#ff9f6b" },
  { id: "PC13", name: "B1 · PC13", colour: "#d59cff" },
  { id: "PA1", name: "pot · PA1", colour: "#9fe0d0", analog: true },
];

export class Scope {
  constructor(canvas, onChange) {
    this.canvas = canvas;
    this.onChange = onChange;  // the cursors' text, when they move
    this.lanes = kLanes.map((fields) => new Lane(fields));
    this.byId = Object.fromEntries(this.lanes.map((lane) => [lane.id, lane]));
    this.bytes = [];  // [time, byte] sent on TX
    this.span = 4;    // seconds shown
    this.end = 0;     // the view's right edge, when not following the run
    this.follow = true;
    this.trigger = null;  // {lane, rising}
    this.cursors = [null, null];
    this.now = 0;
    this.dirty = true;
    this.attach();
  }

  reset(now) {
    for (const lane of this.lanes) lane.clear(lane.analog ? 0 : false);
    this.bytes = [];
    this.now = now;
    this.cursors = [null, null];
    this.follow = true;
    this.changed();
  }

  // The levels at the start of the history a page is given, then its changes.
  start(levels, now) {
    this.reset(now);
    for (const lane of this.lanes) if (lane.id in levels) lane.initial = levels[lane.id];
  }

  addEdges(edges) {
    // [lane, nanoseconds, value], the lanes in kLanes' order.
    for (const [lane, time, value] of edges) this.lanes[lane]?.add(time / 1e9, value);
    if (edges.length) this.changed();
  }

  addBytes(bytes) {
    for (const entry of bytes) this.bytes.push(entry);
    if (this.bytes.length > 50000) this.bytes.splice(0, this.bytes.length - 40000);
  }

  setNow(now) {
    if (now === this.now) return;
    this.now = now;
    if (this.follow) this.changed();
  }

  changed() { this.dirty = true; }

  // ---- the view --------------------------------------------------------------------------------

  width() { return this.canvas.clientWidth; }
  plotWidth() { return Math.max(1, this.width() - kLeft - kRight); }
  secondsPerPixel() { return this.span / this.plotWidth(); }

  // The time at the view's right edge: the run's now, the end the user panned to, or where the
  // last trigger edge sits a quarter into the view.
  viewEnd() {
    if (!this.follow) return this.end;
    if (this.trigger) {
      const lane = this.byId[this.trigger.lane];
      const latest = this.now - this.span * 0.75;
      for (let i = lane.firstAt(latest + 1e-12) - 1; i >= 0; i--) {
        const before = lane.valueBefore(i);
        if (lane.values[i] !== before && Boolean(lane.values[i]) === this.trigger.rising) {
          return lane.times[i] + this.span * 0.75;
        }
      }
    }
    return this.now;
  }
  viewStart() { return this.viewEnd() - this.span; }
  x(time) { return kLeft + ((time - this.viewStart()) / this.span) * this.plotWidth(); }
  timeAt(px) { return this.viewStart() + ((px - kLeft) / this.plotWidth()) * this.span; }

  laneGeometry() {
    const height = this.canvas.clientHeight - kAxis;
    const digital = this.lanes.filter((lane) => !lane.analog).length;
    const unit = height / (digital + 2);  // the analogue lane is twice as high
    let top = 0;
    return this.lanes.map((lane) => {
      const h = lane.analog ? unit * 2 : unit;
      const geometry = { lane, top, height: h };
      top += h;
      return geometry;
    });
  }

  zoom(factor, aroundPx) {
    const around = aroundPx === undefined ? this.viewEnd() : this.timeAt(aroundPx);
    const end = this.viewEnd();
    const span = Math.min(600, Math.max(20e-6, this.span * factor));
    const ratio = span / this.span;
    this.span = span;
    if (!this.follow || aroundPx !== undefined) {
      this.follow = false;
      this.end = around + (end - around) * ratio;
    }
    this.changed();
  }

  pan(pixels) {
    this.end = this.viewEnd() - pixels * this.secondsPerPixel();
    this.follow = false;
    this.changed();
  }

  followRun() {
    this.follow = true;
    this.changed();
  }

  setTrigger(value) {
    if (!value) this.trigger = null;
    else {
      const [lane, edge] = value.split(":");
      this.trigger = { lane, rising: edge === "rise" };
    }
    this.follow = true;
    this.changed();
  }

  // A cursor goes to the click, or to the nearest edge of the lane clicked within 6 px.
  placeCursor(which, px, py) {
    let time = this.timeAt(px);
    const geometry = this.laneGeometry().find((g) => py >= g.top && py < g.top + g.height);
    if (geometry && !geometry.lane.analog) {
      const lane = geometry.lane;
      const i = lane.firstAt(time);
      let best = null;
      for (const j of [i - 1, i]) {
        if (j < 0 || j >= lane.times.length) continue;
        if (best === null || Math.abs(lane.times[j] - time) < Math.abs(best - time)) best = lane.times[j];
      }
      if (best !== null && Math.abs(best - time) <= 6 * this.secondsPerPixel()) time = best;
    }
    this.cursors[which] = time;
    this.changed();
    this.onChange(this.cursorText());
  }

  cursorText() {
    const [a, b] = this.cursors;
    const parts = [];
    if (a !== null) parts.push(`A ${formatTime(a)}`);
    if (b !== null) parts.push(`B ${formatTime(b)}`);
    if (a !== null && b !== null) parts.push(`Δ ${formatSpan(Math.abs(b - a))}`);
    return parts.length ? parts.join("  ") : "cursors: click, shift-click";
  }

  attach() {
    const canvas = this.canvas;
    let drag = null;
    canvas.addEventListener("wheel", (event) => {
      event.preventDefault();
      this.zoom(event.deltaY > 0 ? 1.25 : 0.8, event.offsetX);
    }, { passive: false });
    canvas.addEventListener("pointerdown", (event) => {
      drag = { x: event.offsetX, moved: false };
      canvas.setPointerCapture(event.pointerId);
    });
    canvas.addEventListener("pointermove", (event) => {
      if (!drag) return;
      const dx = event.offsetX - drag.x;
      if (Math.abs(dx) < 3 && !drag.moved) return;
      drag.moved = true;
      drag.x = event.offsetX;
      this.pan(dx);
    });
    canvas.addEventListener("pointerup", (event) => {
      if (drag && !drag.moved) this.placeCursor(event.shiftKey ? 1 : 0, event.offsetX, event.offsetY);
      drag = null;
    });
    new ResizeObserver(() => this.changed()).observe(canvas);
  }

  // What a test or a bench needs to place a click: the view's mapping from time to pixels.
  describe() {
    return {
      start: this.viewStart(), span: this.span, left: kLeft, width: this.plotWidth(),
      lanes: this.laneGeometry().map((g) => ({ id: g.lane.id, top: g.top, height: g.height })),
    };
  }

  // ---- drawing -----------------------------------------------------------------------------------

  draw() {
    if (!this.dirty) return false;
    this.dirty = false;
    const canvas = this.canvas;
    const ratio = window.devicePixelRatio || 1;
    const width = canvas.clientWidth, height = canvas.clientHeight;
    if (canvas.width !== Math.round(width * ratio) || canvas.height !== Math.round(height * ratio)) {
      canvas.width = Math.round(width * ratio);
      canvas.height = Math.round(height * ratio);
    }
    const g = canvas.getContext("2d");
    g.setTransform(ratio, 0, 0, ratio, 0, 0);
    g.clearRect(0, 0, width, height);
    const start = this.viewStart(), end = start + this.span;
    this.drawGrid(g, start, end, height);
    for (const geometry of this.laneGeometry()) {
      if (geometry.lane.analog) this.drawAnalog(g, geometry, start, end);
      else this.drawDigital(g, geometry, start, end);
    }
    this.drawBytes(g, start, end);
    this.drawCursors(g, height);
    canvas.dataset.view = JSON.stringify(this.describe());
    return true;
  }

  drawGrid(g, start, end, height) {
    const step = niceStep(this.span / 8);
    g.strokeStyle = "#263530";
    g.fillStyle = "#6b7d75";
    g.lineWidth = 1;
    g.font = "11px system-ui, sans-serif";
    for (let t = Math.ceil(Math.max(start, 0) / step) * step; t <= end; t += step) {
      const px = Math.round(this.x(t)) + 0.5;
      g.beginPath();
      g.moveTo(px, 0);
      g.lineTo(px, height - kAxis);
      g.stroke();
      if (px < this.width() - 50) g.fillText(formatTime(t, step), px + 2, height - 5);
    }
    if (start < 0) {  // before the run began: nothing to show
      g.fillStyle = "#1b211e";
      g.fillRect(kLeft, 0, Math.max(0, this.x(0) - kLeft), height - kAxis);
    }
  }

  drawDigital(g, { lane, top, height }, start, end) {
    const high = top + 6, low = top + height - 6;
    g.fillStyle = "#9ab";
    g.font = "12px system-ui, sans-serif";
    g.fillText(lane.name, 6, top + height / 2 + 4);
    const first = lane.firstAt(start);
    const last = lane.firstAt(end);
    const from = Math.max(this.x(Math.max(start, 0)), kLeft);
    let level = lane.valueBefore(first);
    g.strokeStyle = lane.colour;
    g.lineWidth = 1.5;
    g.beginPath();
    g.moveTo(from, level ? high : low);
    let column = -1;
    for (let i = first; i < last; i++) {
      const px = this.x(lane.times[i]);
      const next = lane.values[i];
      if (Math.round(px) === column) {  // many edges in one pixel: a bar
        g.lineTo(px, high);
        g.lineTo(px, low);
        g.moveTo(px, next ? high : low);
      } else {
        g.lineTo(px, level ? high : low);
        g.lineTo(px, next ? high : low);
      }
      column = Math.round(px);
      level = next;
    }
    g.lineTo(this.x(Math.min(end, this.now)), level ? high : low);
    g.stroke();
  }

  drawAnalog(g, { lane, top, height }, start, end) {
    const y = (volts) => top + height - 6 - (volts / 3.3) * (height - 12);
    g.fillStyle = "#9ab";
    g.font = "12px system-ui, sans-serif";
    g.fillText(lane.name, 6, top + height / 2 + 4);
    const first = lane.firstAt(start);
    const last = lane.firstAt(end);
    let value = lane.valueBefore(first);
    g.strokeStyle = lane.colour;
    g.lineWidth = 1.5;
    g.beginPath();
    g.moveTo(Math.max(this.x(Math.max(start, 0)), kLeft), y(value));
    for (let i = first; i < last; i++) {
      const px = this.x(lane.times[i]);
      g.lineTo(px, y(value));
      value = lane.values[i];
      g.lineTo(px, y(value));
    }
    g.lineTo(this.x(Math.min(end, this.now)), y(value));
    g.stroke();
    g.fillStyle = "#6b7d75";
    g.fillText(`${value.toFixed(2)} V`, 6, top + height / 2 + 18);
  }

  // Each TX byte over its frame, once a frame is wide enough to read.
  drawBytes(g, start, end) {
    const frame = 10 / 115200;
    if (frame / this.secondsPerPixel() < 14) return;
    const tx = this.laneGeometry().find((geometry) => geometry.lane.id === "PA2");
    g.fillStyle = "#fff";
    g.font = "11px ui-monospace, monospace";
    for (const [time, byte] of this.bytes) {
      if (time < start || time - frame > end) continue;
      const text = byte >= 0x20 && byte < 0x7f ? String.fromCharCode(byte) : byte.toString(16).padStart(2, "0");
      g.fillText(text, this.x(time - frame / 2) - 3, tx.top + tx.height / 2 + 4);
    }
  }

  drawCursors(g, height) {
    const colours = ["#ff5c8a", "#5cffd9"];
    this.cursors.forEach((time, which) => {
      if (time === null) return;
      const px = Math.round(this.x(time)) + 0.5;
      if (px < kLeft || px > this.width() - kRight) return;
      g.strokeStyle = colours[which];
      g.lineWidth = 1;
      g.setLineDash([4, 3]);
      g.beginPath();
      g.moveTo(px, 0);
      g.lineTo(px, height - kAxis);
      g.stroke();
      g.setLineDash([]);
      g.fillStyle = colours[which];
      g.fillText(which === 0 ? "A" : "B", px + 3, 12);
    });
  }
}

function niceStep(rough) {
  const power = 10 ** Math.floor(Math.log10(rough));
  for (const m of [1, 2, 5, 10]) if (m * power >= rough) return m * power;
  return 10 * power;
}

export function formatTime(t, step = 1e-3) {
  if (step >= 0.1) return `${t.toFixed(1)} s`;
  if (step >= 1e-3) return `${t.toFixed(3)} s`;
  return `${t.toFixed(6)} s`;
}

export function formatSpan(s) {
  if (s >= 1) return `${s.toFixed(4)} s`;
  if (s >= 1e-3) return `${(s * 1e3).toFixed(3)} ms`;
  return `${(s * 1e6).toFixed(2)} µs`;
}
