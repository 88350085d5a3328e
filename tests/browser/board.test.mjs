// Guards the browser board end to end: Debian's Chromium, driven by Playwright, uses the page of
// `nivara-sim run IMAGE --web 0` as a person would (B1 held with the mouse and the keyboard, the
// pot slider, typing into the console, saving the run) and the server refuses foreign pages.
//
// Environment: NIVARA_SIM, NIVARA_ELF, NIVARA_NODE_MODULES (where `npm ci` put playwright-core),
// NIVARA_ARTEFACTS (where the screenshot and the saved scenario go). Chromium comes from PATH.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import http from "node:http";
import { createRequire } from "node:module";
import path from "node:path";
import { after, before, test } from "node:test";

const env = (name) => {
  const value = process.env[name];
  assert.ok(value, `${name} is not set`);
  return value;
};
const sim = env("NIVARA_SIM");
const elf = env("NIVARA_ELF");
const artefacts = env("NIVARA_ARTEFACTS");
const { chromium } = createRequire(path.join(env("NIVARA_NODE_MODULES"), "x.js"))("playwright-core");

function chromiumOnPath() {
  for (const dir of (process.env.PATH || "").split(path.delimiter)) {
    for (const name of ["chromium", "chromium-browser"]) {
      const candidate = path.join(dir, name);
      if (existsSync(candidate)) return candidate;
    }
  }
  throw new Error("no chromium on PATH (tools/setup installs Debian's chromium)");
}

let server, port, browser, page;
const serverOutput = [];

// Starts `nivara-sim run ELF --web PORT ARGS`; resolves to the process and the port it serves.
function startServer(listen = "0", args = []) {
  const child = spawn(sim, ["run", elf, "--web", listen, ...args], { stdio: ["ignore", "pipe", "pipe"] });
  child.stderr.on("data", (data) => serverOutput.push(data.toString()));
  return new Promise((resolve, reject) => {
    let text = "";
    child.stdout.on("data", (data) => {
      text += data;
      serverOutput.push(data.toString());
      const match = text.match(/the board is at http:\/\/127\.0\.0\.1:(\d+)\//);
      if (match) resolve({ child, port: Number(match[1]) });
    });
    child.on("exit", (code) => reject(new Error(`nivara-sim ended (${code}): ${serverOutput.join("")}`)));
  });
}

function stopServer(child) {
  if (child.exitCode !== null) return Promise.resolve();
  const ended = new Promise((resolve) => child.on("exit", resolve));
  child.kill("SIGINT");
  return ended;
}

before(async () => {
  mkdirSync(artefacts, { recursive: true });
  ({ child: server, port } = await startServer());
  browser = await chromium.launch({
    executablePath: chromiumOnPath(),
    headless: true,
    args: ["--headless", "--disable-gpu", "--disable-background-networking",
           "--disable-component-update", "--disable-sync", "--no-first-run"],
  });
  const context = await browser.newContext({ viewport: { width: 1200, height: 760 }, acceptDownloads: true });
  page = await context.newPage();
  page.on("pageerror", (error) => serverOutput.push(`page error: ${error.message}\n`));
  await page.goto(`http://127.0.0.1:${port}/`);
});

after(async () => {
  await browser?.close();
  if (server) await stopServer(server);
});

const consoleText = () => page.locator("#console").innerText();

// The page's CSP allows no eval, so the test passes a pattern, not code.
async function waitForConsole(pattern, what, timeout = 15000) {
  await page.waitForFunction(
    ([source, flags]) => new RegExp(source, flags).test(document.getElementById("console").textContent),
    [pattern.source, pattern.flags], { timeout }).catch((error) => {
    throw new Error(`console never showed ${what}: ${error.message}`);
  });
}

// A raw upgrade request, so the Origin and Host headers are what a foreign page would send.
function upgrade(headers) {
  return new Promise((resolve, reject) => {
    const request = http.request({
      host: "127.0.0.1", port, path: "/ws",
      headers: {
        Connection: "Upgrade", Upgrade: "websocket", "Sec-WebSocket-Version": "13",
        "Sec-WebSocket-Key": "dGhlIHNhbXBsZSBub25jZQ==", ...headers,
      },
    });
    request.on("upgrade", (response, socket) => { socket.destroy(); resolve(response.statusCode); });
    request.on("response", (response) => { response.resume(); resolve(response.statusCode); });
    request.on("error", reject);
    request.end();
  });
}

test("the page shows the board's first status text", async () => {
  await waitForConsole(/LD4 Periyodu =  200 ms\.\nPWM Duty Cycle = %/,
                       "the first status text");
  assert.match(await page.locator("#run-state").innerText(), /running/);
  assert.match(await page.locator("#sim-time").innerText(), /^\d+\.\d{3} s$/);
});

test("the serial plotter follows the numbers the firmware prints", async () => {
  await page.waitForFunction(() => {
    const legend = document.getElementById("plot-legend").textContent;
    return /LD4 Periyodu: 200/.test(legend) && /PWM Duty Cycle: \d+/.test(legend);
  }, null, { timeout: 15000 });
});

test("B1 held with the mouse steps the period to 400 ms, in the text and in the LD4 waveform", async () => {
  const b1 = page.locator("#b1");
  const box = await b1.boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.waitForFunction(() => document.getElementById("b1").classList.contains("pressed"));
  await page.waitForTimeout(300);
  await page.mouse.up();
  await waitForConsole(/LD4 Periyodu =  400 ms\./, "the period 400 ms");
  // After the step the text never goes back to 200 ms.
  const text = await consoleText();
  assert.ok(!text.slice(text.indexOf("=  400 ms.")).includes("=  200 ms."));
  await page.waitForFunction(() => document.getElementById("led-period").textContent === "400 ms between toggles",
                             null, { timeout: 15000 });
});

test("B1 held with the keyboard steps the period on to 600 ms", async () => {
  await page.locator("#b1").focus();
  await page.keyboard.down(" ");
  await page.waitForTimeout(300);
  await page.keyboard.up(" ");
  await waitForConsole(/LD4 Periyodu =  600 ms\./, "the period 600 ms");
});

test("the pot slider sets the volts and the duty follows", async () => {
  const slider = page.locator("#pot");
  const box = await slider.boundingBox();
  await page.mouse.click(box.x + box.width * 0.75, box.y + box.height / 2);
  const volts = Number(await slider.inputValue());
  assert.ok(volts > 2.0 && volts < 2.9, `slider at ${volts} V`);
  const expected = Math.floor((Math.round((volts / 3.3) * 4095) * 100) / 4095);
  await page.waitForFunction((duty) => {
    const shown = parseInt(document.getElementById("duty").textContent, 10);
    return Math.abs(shown - duty) <= 1;
  }, expected, { timeout: 15000 });
  await waitForConsole(new RegExp(`PWM Duty Cycle = % ?(${expected - 1}|${expected}|${expected + 1})(?!\\d)`),
                       `a duty near ${expected} %`);
});

test("text typed into the console goes to RX and into the saved run; a replay gives the same text", async () => {
  await page.locator("#send").fill("hello board");
  await page.locator("#send").press("Enter");
  assert.match(await consoleText(), /› hello board/);

  await page.locator("#pause").click();
  await page.waitForFunction(() => document.getElementById("run-state").textContent === "paused");
  const download = page.waitForEvent("download");
  await page.locator("#save").click();
  const saved = path.join(artefacts, "browser_board_run.yaml");
  await (await download).saveAs(saved);
  const scenario = readFileSync(saved, "utf8");
  assert.match(scenario, /control: pressed\n\s+value: 1\n/);
  assert.match(scenario, /control: pressed\n\s+value: 0\n/);
  assert.match(scenario, /control: volts\n\s+value: \d\.\d+\n/);
  assert.ok(scenario.includes('write-serial: "hello board\\r\\n"'), scenario);

  // The page shows the serial text of the run up to the pause; the replay must print the same.
  // --quiet: the serial text alone, without the steps' progress lines.
  const replay = execFileSync(sim, ["run", elf, "--scenario", saved, "--fast", "--quiet"], { encoding: "latin1" });
  assert.match(replay, new RegExp(`stopped at ${await page.locator("#sim-time").innerText()}`.replace(" s", "\\d* s")));
  const replayText = replay.slice(0, replay.indexOf("nivara-sim: stopped")).replace(/\n$/, "");
  const shown = (await page.locator("#console").evaluate((box) => {
    const copy = box.cloneNode(true);
    copy.querySelectorAll(".sent").forEach((span) => span.remove());
    return copy.textContent;
  }));
  assert.equal(shown.trimEnd(), replayText.trimEnd());
  await page.locator("#pause").click();
});

test("a malformed command gets an error and changes nothing", async () => {
  const reply = await page.evaluate(() => new Promise((resolve) => {
    const ws = new WebSocket(`ws://${location.host}/ws`);
    const replies = [];
    ws.onmessage = (event) => {
      const message = JSON.parse(event.data);
      if (message.type === "error") replies.push(message.message);
      if (replies.length === 3) { ws.close(); resolve(replies); }
    };
    ws.onopen = () => {
      ws.send('{"type":"pot","volts":9}');
      ws.send("not json");
      ws.send('{"type":"button","pressed":"yes"}');
    };
  }));
  assert.deepEqual(reply, ["pot volts must lie within 0 to 3.3", "not JSON",
                           "button needs 'pressed' (true or false)"]);
  assert.ok(Number(await page.locator("#pot").inputValue()) < 3.0);
});

test("a WebSocket from a foreign page and a request for a foreign Host are refused", async () => {
  assert.equal(await upgrade({ Host: `127.0.0.1:${port}`, Origin: `http://127.0.0.1:${port}` }), 101);
  assert.equal(await upgrade({ Host: `127.0.0.1:${port}`, Origin: "http://evil.example" }), 403);
  assert.equal(await upgrade({ Host: `127.0.0.1:${port}` }), 403);
  assert.equal(await upgrade({ Host: `evil.example:${port}`, Origin: `http://evil.example:${port}` }), 403);
  const status = await new Promise((resolve, reject) => {
    http.get({ host: "127.0.0.1", port, path: "/", headers: { Host: "rebound.example" } },
             (response) => { response.resume(); resolve(response.statusCode); }).on("error", reject);
  });
  assert.equal(status, 403);
});

test("speed and screenshot", async () => {
  await page.locator("input[name=speed][value='10x']").check();
  await page.waitForFunction(() => parseFloat(document.getElementById("rtf").textContent) > 3,
                             null, { timeout: 15000 });
  await page.locator("input[name=speed][value='1x']").check();
  await page.waitForTimeout(1500);
  await page.screenshot({ path: path.join(artefacts, "browser_board.png") });
});

test("reset starts the run again from power-on, with the pot where it stands", async () => {
  const volts = await page.locator("#pot").inputValue();
  await page.locator("#reset").click();
  await page.waitForFunction(() => parseFloat(document.getElementById("sim-time").textContent) < 1,
                             null, { timeout: 15000 });
  await waitForConsole(/^\n*LD4 Periyodu =  200 ms\./, "the first status text of the new run");
  assert.equal(await page.locator("#pot").inputValue(), volts);
});

// Nothing may stick out of the viewport; on a wide screen the scope takes a good part of it.
for (const [width, height] of [[390, 844], [1920, 1080]]) {
  test(`the page fits a ${width} px wide screen`, async () => {
    const context = await browser.newContext({ viewport: { width, height } });
    const narrow = await context.newPage();
    await narrow.goto(`http://127.0.0.1:${port}/`);
    await narrow.waitForFunction(() => document.getElementById("run-state").textContent === "running");
    const layout = await narrow.evaluate(() => {
      const outside = [];
      for (const element of document.querySelectorAll("header *, main *")) {
        const box = element.getBoundingClientRect();
        if (box.width > 0 && (box.left < -0.5 || box.right > window.innerWidth + 0.5)) {
          outside.push(`${element.tagName}#${element.id}.${element.className?.baseVal ?? element.className}`);
        }
      }
      const wave = document.getElementById("wave").getBoundingClientRect();
      return { outside, scrollWidth: document.documentElement.scrollWidth, wave };
    });
    await narrow.screenshot({ path: path.join(artefacts, `browser_board_${width}.png`) });
    await context.close();
    assert.deepEqual(layout.outside, []);
    assert.ok(layout.scrollWidth <= width, `page ${layout.scrollWidth} px wide`);
    assert.ok(layout.wave.width > width * 0.5 && layout.wave.height >= 200, JSON.stringify(layout.wave));
    if (width >= 1920) {
      assert.ok(layout.wave.height >= 0.4 * height, `scope ${layout.wave.height} px high`);
      assert.ok(layout.wave.bottom <= height, "the scope runs off the screen");
    }
  });
}

const bannerText = (target) => target.locator("#offline").innerText();

test("a 17th page is told why it is refused, and joins once a page closes", async () => {
  // The test's page is one; fifteen sockets of its own make sixteen.
  await page.evaluate(() => {
    window.extraSockets = [];
    for (let i = 0; i < 15; i++) window.extraSockets.push(new WebSocket(`ws://${location.host}/ws`));
    return new Promise((resolve) => {
      const check = () => (window.extraSockets.every((ws) => ws.readyState === WebSocket.OPEN)
        ? resolve() : setTimeout(check, 50));
      check();
    });
  });
  const context = await browser.newContext();
  const extra = await context.newPage();
  await extra.goto(`http://127.0.0.1:${port}/`);
  await extra.waitForFunction(() => !document.getElementById("offline").hidden, null, { timeout: 10000 });
  assert.match(await bannerText(extra), /refused: 16 pages are open on this board already/);
  assert.ok(await extra.locator("#b1").isDisabled());
  assert.ok(await extra.locator("#pause").isDisabled());
  await page.evaluate(() => window.extraSockets.pop().close());
  await extra.waitForFunction(() => document.getElementById("offline").hidden, null, { timeout: 15000 });
  assert.ok(!(await extra.locator("#b1").isDisabled()));
  await page.waitForFunction(() => document.getElementById("pages").textContent === "16 pages open");
  await context.close();
  await page.evaluate(() => window.extraSockets.forEach((ws) => ws.close()));
  await page.waitForFunction(() => document.getElementById("pages").textContent === "1 page open");
});

test("B1 held on a page that is reloaded is let go, and the other page sees it", async () => {
  const context = await browser.newContext();
  const other = await context.newPage();
  await other.goto(`http://127.0.0.1:${port}/`);
  await other.waitForFunction(() => document.getElementById("run-state").textContent === "running");
  const box = await other.locator("#b1").boundingBox();
  await other.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await other.mouse.down();
  // The first page shows the board's B1 down, held elsewhere.
  await page.waitForFunction(() => document.getElementById("b1").classList.contains("held-elsewhere"));
  await other.reload();
  await page.waitForFunction(() => !document.getElementById("b1").classList.contains("pressed"));
  await context.close();
});

test("a stopped server and the end of a --seconds run each say so, and the page comes back with the server", async () => {
  const first = await startServer("0", ["--fast"]);
  const context = await browser.newContext();
  const watcher = await context.newPage();
  await watcher.goto(`http://127.0.0.1:${first.port}/`);
  await watcher.waitForFunction(() => document.getElementById("run-state").textContent === "running");
  await stopServer(first.child);
  await watcher.waitForFunction(() => !document.getElementById("offline").hidden);
  assert.match(await bannerText(watcher), /The run has ended: the simulator was stopped/);
  assert.ok(await watcher.locator("#save").isDisabled());

  // The same port again: the page joins the new run by itself.
  const second = await startServer(String(first.port), ["--fast"]);
  await watcher.waitForFunction(() => document.getElementById("offline").hidden, null, { timeout: 20000 });
  assert.ok(!(await watcher.locator("#save").isDisabled()));
  await stopServer(second.child);

  const timed = await startServer("0", ["--seconds", "6"]);
  await watcher.goto(`http://127.0.0.1:${timed.port}/`);
  await watcher.waitForFunction(() => !document.getElementById("offline").hidden, null, { timeout: 60000 });
  assert.match(await bannerText(watcher), /The run has ended: the run reached its time limit \(--seconds\)/);
  await new Promise((resolve) => (timed.child.exitCode !== null ? resolve() : timed.child.on("exit", resolve)));
  await context.close();
});

test("the cursors measure LD4's half period to a pixel's time", async () => {
  await page.locator("#trigger").selectOption("PA5:rise");
  await page.waitForFunction(() => /ms between toggles/.test(document.getElementById("led-period").textContent));
  const halfPeriod = parseInt(await page.locator("#led-period").innerText(), 10) / 1000;
  await page.locator("#pause").click();
  await page.waitForFunction(() => document.getElementById("run-state").textContent === "paused");
  await page.waitForTimeout(200);
  const view = JSON.parse(await page.locator("#wave").getAttribute("data-view"));
  const lane = view.lanes.find((l) => l.id === "PA5");
  const wave = await page.locator("#wave").boundingBox();
  const pixel = view.span / view.width;
  const xOf = (time) => wave.x + view.left + ((time - view.start) / view.span) * view.width;
  const trigger = view.start + view.span * 0.25;  // the trigger edge sits a quarter in
  const y = wave.y + lane.top + lane.height / 2;
  await page.mouse.click(xOf(trigger), y);
  await page.keyboard.down("Shift");
  await page.mouse.click(xOf(trigger + halfPeriod), y);
  await page.keyboard.up("Shift");
  const text = await page.locator("#cursors").innerText();
  const match = text.match(/Δ ([\d.]+) (ms|s)/);
  assert.ok(match, text);
  const measured = Number(match[1]) / (match[2] === "ms" ? 1000 : 1);
  assert.ok(Math.abs(measured - halfPeriod) <= pixel, `${measured} s against ${halfPeriod} s (a pixel is ${pixel} s)`);
  await page.locator("#trigger").selectOption("");
  await page.locator("#pause").click();
});

test("the VCD download replays in sigrok to the bytes the page shows", async () => {
  const context = await browser.newContext({ acceptDownloads: true });
  const fresh = await context.newPage();
  // At 1×, a second or so: sigrok's VCD input expands every 100 ns step into a sample.
  const { child, port: ownPort } = await startServer("0", []);
  await fresh.goto(`http://127.0.0.1:${ownPort}/`);
  await fresh.waitForFunction(() => (document.getElementById("console").textContent.match(/PWM Duty/g) || []).length >= 3);
  await fresh.locator("#pause").click();
  await fresh.waitForFunction(() => document.getElementById("run-state").textContent === "paused");
  const downloads = [];
  fresh.on("download", (download) => downloads.push(download));
  await fresh.locator("#vcd").click();
  await fresh.waitForFunction(() => /trace saved as nivara-run.gtkw/.test(document.getElementById("message").textContent));
  const vcd = path.join(artefacts, "browser_board_run.vcd");
  const gtkw = path.join(artefacts, "browser_board_run.gtkw");
  await downloads.find((d) => d.suggestedFilename() === "nivara-run.vcd").saveAs(vcd);
  await downloads.find((d) => d.suggestedFilename() === "nivara-run.gtkw").saveAs(gtkw);
  assert.match(readFileSync(gtkw, "utf8"), /nivara-run\.vcd/);
  const decoded = execFileSync("sigrok-cli", ["-I", "vcd", "-i", vcd, "-P", "uart:rx=PA2:baudrate=115200",
                                              "-A", "uart=rx-data"], { encoding: "utf8" });
  const bytes = decoded.trim().split("\n").map((line) => String.fromCharCode(parseInt(line.split(": ")[1], 16)));
  const shown = await fresh.locator("#console").evaluate((box) => box.textContent);
  assert.ok(bytes.length > 100, decoded);
  assert.equal(bytes.join("").replaceAll("\r", ""), shown);
  await context.close();
  await stopServer(child);
});
