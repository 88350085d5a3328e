// `make bench`, the browser board's part: Debian's Chromium, driven by Playwright, on the page of
// `nivara-sim run IMAGE --web 0`. Prints, one a line as `name: value unit`:
//   web_updates_per_second_1x / _10x / _max  state updates the page receives a second (counted
//                                            by the page)
//   web_paused_cpu_percent                   CPU of Chromium's processes (of one core), paused
//   web_max_speed_fps                        scope frames drawn a second at max speed, with 1 MiB
//                                            of text in the console
// Environment: NIVARA_SIM, NIVARA_ELF, NIVARA_NODE_MODULES. Chromium comes from PATH.
import { spawn } from "node:child_process";
import { existsSync, readFileSync, readdirSync } from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";

const env = (name) => {
  if (!process.env[name]) throw new Error(`${name} is not set`);
  return process.env[name];
};
const { chromium } = createRequire(path.join(env("NIVARA_NODE_MODULES"), "x.js"))("playwright-core");
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function chromiumOnPath() {
  for (const dir of (process.env.PATH || "").split(path.delimiter)) {
    for (const name of ["chromium", "chromium-browser"]) {
      if (existsSync(path.join(dir, name))) return path.join(dir, name);
    }
  }
  throw new Error("no chromium on PATH (tools/setup installs Debian's chromium)");
}

// CPU seconds (user and system) of every process below this one but the simulator.
const ticks = 100;
function cpuSeconds(exclude) {
  const parents = new Map(), times = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      parents.set(Number(entry), Number(fields[1]));
      times.set(Number(entry), (Number(fields[11]) + Number(fields[12])) / ticks);
    } catch { /* gone meanwhile */ }
  }
  let total = 0;
  for (const [pid, seconds] of times) {
    if (pid === exclude) continue;
    for (let up = parents.get(pid); up; up = parents.get(up)) {
      if (up === exclude) break;
      if (up === process.pid) { total += seconds; break; }
    }
  }
  return total;
}

const server = spawn(env("NIVARA_SIM"), ["run", env("NIVARA_ELF"), "--web", "0"], { stdio: ["ignore", "pipe", "inherit"] });
const port = await new Promise((resolve, reject) => {
  let text = "";
  server.stdout.on("data", (data) => {
    text += data;
    const match = text.match(/the board is at http:\/\/127\.0\.0\.1:(\d+)\//);
    if (match) resolve(Number(match[1]));
  });
  server.on("exit", (code) => reject(new Error(`nivara-sim ended (${code})`)));
});
const browser = await chromium.launch({
  executablePath: chromiumOnPath(), headless: true,
  args: ["--headless", "--disable-gpu", "--disable-background-networking", "--disable-component-update",
         "--disable-sync", "--no-first-run"],
});
try {
  const page = await browser.newPage({ viewport: { width: 1600, height: 900 } });
  await page.goto(`http://127.0.0.1:${port}/`);
  await page.waitForFunction(() => document.getElementById("run-state").textContent === "running");

  for (const speed of ["1x", "10x", "max"]) {
    await page.locator(`input[name=speed][value='${speed}']`).check();
    await sleep(1000);
    const before = await page.evaluate(() => window.boardPage.updates());
    const start = performance.now();
    await sleep(4000);
    const updates = (await page.evaluate(() => window.boardPage.updates())) - before;
    const rate = (updates * 1000) / (performance.now() - start);
    console.log(`web_updates_per_second_${speed}: ${rate.toFixed(1)} updates/s`);
  }

  // Still at max speed: a mebibyte of text in the console, then frames drawn a second.
  await page.evaluate(() => {
    const line = "0123456789 the quick brown fox jumps over the lazy dog 0123456789 abcdefghijklmnop\n";
    for (let i = 0; i < (1 << 20) / line.length; i++) window.boardPage.appendConsole(line);
  });
  await sleep(1000);
  const drawnBefore = await page.evaluate(() => window.boardPage.framesDrawn());
  const drawStart = performance.now();
  await sleep(4000);
  const drawn = (await page.evaluate(() => window.boardPage.framesDrawn())) - drawnBefore;
  console.log(`web_max_speed_fps: ${((drawn * 1000) / (performance.now() - drawStart)).toFixed(1)} fps`);

  await page.locator("#pause").click();
  await page.waitForFunction(() => document.getElementById("run-state").textContent === "paused");
  await sleep(1500);
  const cpuBefore = cpuSeconds(server.pid);
  const wallStart = performance.now();
  await sleep(5000);
  const cpu = cpuSeconds(server.pid) - cpuBefore;
  console.log(`web_paused_cpu_percent: ${((cpu * 100000) / (performance.now() - wallStart)).toFixed(1)} %`);
} finally {
  await browser.close();
  server.kill("SIGINT");
}
