// A serial plotter: every line the firmware prints as "name = number" (or "name: number", with a
// unit or sign between) becomes a point of that name's series, at the simulated time it arrived.
// The series share one chart, each scaled to its own range, with its latest value in the legend.

const kPoints = 2000;  // per series, the oldest go first
const kColours = ["#44ff66", "#5cc8ff", "#ffcf5c", "#ff9f6b", "#d59cff", "#9fe0d0"];
const kLine = /^\s*([A-Za-z][^=:]{0,40}?)\s*[=:]\s*[^\d+-]{0,4}?([+-]?\d+(?:\.\d+)?)/;

export class Plotter {
  constructor(canvas, legend) {
    this.canvas = canvas;
    this.legend = legend;
    this.clear();
  }

  clear() {
    this.series = new Map();  // name -> {times, values, colour}
    this.partial = "";
    this.dirty = true;
    this.legend.textContent = "numbers the firmware prints as “name = value” are plotted here";
  }

  // Text as it arrives; `time` is the board's simulated time.
  add(text, time) {
    const lines = (this.partial + text).split("\n");
    this.partial = lines.pop().slice(-200);
    for (const line of lines) {
      const match = kLine.exec(line);
      if (!match) continue;
      const name = match[1].trim();
      let series = this.series.get(name);
      if (!series) {
        if (this.series.size >= kColours.length) continue;
        series = { times: [], values: [], colour: kColours[this.series.size] };
        this.series.set(name, series);
      }
      series.times.push(time);
      series.values.push(Number(match[2]));
      if (series.times.length > kPoints) {
        series.times.shift();
        series.values.shift();
      }
      this.dirty = true;
    }
  }

  draw() {
    if (!this.dirty) return;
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
    if (this.series.size === 0) return;
    let first = Infinity, last = -Infinity;
    for (const { times } of this.series.values()) {
      first = Math.min(first, times[0]);
      last = Math.max(last, times[times.length - 1]);
    }
    const span = Math.max(last - first, 1e-3);
    const legend = [];
    for (const [name, { times, values, colour }] of this.series) {
      let low = Math.min(...values), high = Math.max(...values);
      if (high === low) { high += 1; low -= 1; }
      const x = (t) => 6 + ((t - first) / span) * (width - 12);
      const y = (v) => height - 6 - ((v - low) / (high - low)) * (height - 12);
      g.strokeStyle = colour;
      g.lineWidth = 1.5;
      g.beginPath();
      values.forEach((value, i) => (i ? g.lineTo(x(times[i]), y(value)) : g.moveTo(x(times[i]), y(value))));
      g.stroke();
      legend.push([name, values[values.length - 1], colour, low, high]);
    }
    this.legend.replaceChildren(...legend.map(([name, value, colour, low, high]) => {
      const item = document.createElement("span");
      item.style.color = colour;
      item.textContent = `${name}: ${value} (${low}…${high})`;
      return item;
    }));
  }
}
