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

before(async () => {
  mkdirSync(artefacts, { recursive: true });
  server = spawn(sim, ["run", elf, "--web", "0"], { stdio: ["ignore", "pipe", "pipe"] });
  server.stderr.on("data", (data) => serverOutput.push(data.toString()));
  port = await new Promise((resolve, reject) => {
    let text = "";
    server.stdout.on("data", (data) => {
      text += data;
      serverOutput.push(data.toString());
      const match = text.match(/the board is at http:\/\/127\.0\.0\.1:(\d+)\//);
      if (match) resolve(Number(match[1]));
    });
    server.on("exit", (code) => reject(new Error(`nivara-sim ended (${code}): ${serverOutput.join("")}`)));
  });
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
  if (server && server.exitCode === null) {
    server.kill("SIGINT");
    await new Promise((resolve) => server.on("exit", resolve));
  }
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
  const replay = execFileSync(sim, ["run", elf, "--scenario", saved, "--fast"], { encoding: "latin1" });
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
