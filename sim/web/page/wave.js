// A scrolling two-lane logic view: LD4 over the last seconds, PA8 over the last few PWM periods.
// Edges come from the simulator with their simulated times; the view ends at the board's "now".

export class Lane {
  constructor(name, window, unit) {
    this.name = name;
    this.window = window;  // seconds shown
    this.unit = unit;      // grid step in seconds
    this.clear();
  }

  clear() {
    this.edges = [];        // [time, level], oldest first
    this.before = false;    // the level before the first kept edge
    this.lastTwo = [];      // the last two edge times, for the period
  }

  add(edges) {
    for (const [time, level] of edges) {
      this.edges.push([time, level]);
      this.lastTwo.push(time);
      if (this.lastTwo.length > 2) this.lastTwo.shift();
    }
  }

  trim(now) {
    const start = now - this.window;
    let drop = 0;
    while (drop < this.edges.length - 1 && this.edges[drop + 1][0] < start) drop++;
    if (drop > 0) {
      this.before = this.edges[drop - 1][1];
      this.edges.splice(0, drop);
    }
  }

  // Seconds between the last two edges, or null.
  interval() {
    return this.lastTwo.length === 2 ? this.lastTwo[1] - this.lastTwo[0] : null;
  }
}

export class Waveform {
  constructor(canvas) {
    this.canvas = canvas;
    this.led = new Lane("LD4 · PA5", 4, 0.5);
    this.pwm = new Lane("PWM · PA8", 0.05, 0.01);
    this.now = 0;
    this.levels = { led: false, pwm: false };
  }

  clear() {
    this.led.clear();
    this.pwm.clear();
    this.now = 0;
  }

  update(state) {
    this.led.add(state.led_edges);
    this.pwm.add(state.pwm_edges);
    this.now = state.time;
    this.levels = { led: state.led, pwm: state.pwm };
    this.led.trim(this.now);
    this.pwm.trim(this.now);
  }

  draw() {
    const canvas = this.canvas;
    const ratio = window.devicePixelRatio || 1;
    const width = canvas.clientWidth, height = canvas.clientHeight;
    if (canvas.width !== Math.round(width * ratio)) {
      canvas.width = Math.round(width * ratio);
      canvas.height = Math.round(height * ratio);
    }
    const g = canvas.getContext("2d");
    g.setTransform(ratio, 0, 0, ratio, 0, 0);
    g.clearRect(0, 0, width, height);
    const laneHeight = height / 2;
    this.drawLane(g, this.led, this.levels.led, 0, width, laneHeight, "#44ff66");
    this.drawLane(g, this.pwm, this.levels.pwm, laneHeight, width, laneHeight, "#5cc8ff");
  }

  drawLane(g, lane, level, top, width, height, colour) {
    const left = 90, right = width - 10;
    const start = this.now - lane.window;
    const x = (t) => left + ((t - start) / lane.window) * (right - left);
    const high = top + 18, low = top + height - 26;

    g.fillStyle = "#9ab";
    g.font = "12px system-ui, sans-serif";
    g.fillText(lane.name, 8, top + height / 2);
    g.strokeStyle = "#263530";
    g.lineWidth = 1;
    g.fillStyle = "#6b7d75";
    const first = Math.ceil(start / lane.unit) * lane.unit;
    for (let t = first; t <= this.now + 1e-12; t += lane.unit) {
      const px = Math.round(x(t)) + 0.5;
      g.beginPath();
      g.moveTo(px, top + 10);
      g.lineTo(px, top + height - 18);
      g.stroke();
      if (px < right - 40) {
        g.fillText(lane.unit >= 0.1 ? `${t.toFixed(1)} s` : `${(t * 1000).toFixed(0)} ms`,
                   px - 14, top + height - 5);
      }
    }

    g.strokeStyle = colour;
    g.lineWidth = 2;
    g.beginPath();
    let current = lane.edges.length ? lane.before : level;
    let px = left;
    g.moveTo(px, current ? high : low);
    for (const [time, next] of lane.edges) {
      if (time < start) { current = next; g.moveTo(left, current ? high : low); continue; }
      px = x(time);
      g.lineTo(px, current ? high : low);
      g.lineTo(px, next ? high : low);
      current = next;
    }
    g.lineTo(right, current ? high : low);
    g.stroke();
  }
}
