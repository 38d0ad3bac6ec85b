// The real program on a Wayland desktop with no X server at all: Weston's headless back end
// with its CPU renderer, a private D-Bus session. The window is a native Wayland window, the
// media controls are on the bus, and the page is drawn on the compositor's output.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdtemp, readdir, readFile, rm } from "node:fs/promises";
import { existsSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { inflateSync } from "node:zlib";
import { launchTavro, makeHome, startDbus, waitFor } from "./support/harness.mjs";
import { playerctl } from "./nowplaying/support.mjs";

const WIDTH = 1280;
const HEIGHT = 800;

// Weston on a socket in the session's runtime directory; --debug exposes the screenshot protocol.
async function startWeston(home) {
  const socket = "wayland-tavro";
  const child = spawn(
    "weston",
    ["--backend=headless-backend.so", "--use-pixman", `--width=${WIDTH}`, `--height=${HEIGHT}`, `--socket=${socket}`,
      "--idle-time=0", "--no-config", "--debug"],
    { env: { PATH: process.env.PATH, HOME: home.HOME, XDG_RUNTIME_DIR: home.XDG_RUNTIME_DIR }, stdio: ["ignore", "ignore", "pipe"] },
  );
  let log = "";
  child.stderr.setEncoding("utf8");
  child.stderr.on("data", (d) => (log += d));
  await waitFor(async () => {
    if (child.exitCode !== null) throw new Error(`weston exited: ${log}`);
    return existsSync(join(home.XDG_RUNTIME_DIR, socket));
  }, "the Wayland socket", 20000);
  return {
    socket,
    get log() {
      return log;
    },
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill("SIGTERM");
        await new Promise((r) => child.once("exit", r));
      }
    },
  };
}

// One screenshot of the output through weston-screenshooter, as RGBA rows.
async function screenshot(home, weston) {
  const dir = await mkdtemp(join(tmpdir(), "tavro-wl-shot-"));
  try {
    await new Promise((resolve, reject) => {
      const child = spawn("weston-screenshooter", [], {
        cwd: dir,
        env: { PATH: process.env.PATH, XDG_RUNTIME_DIR: home.XDG_RUNTIME_DIR, WAYLAND_DISPLAY: weston.socket },
        stdio: ["ignore", "ignore", "pipe"],
      });
      let err = "";
      child.stderr.on("data", (d) => (err += d));
      const timer = setTimeout(() => child.kill("SIGKILL"), 20000);
      child.once("exit", (code) => {
        clearTimeout(timer);
        code === 0 ? resolve() : reject(new Error(`weston-screenshooter exited ${code}: ${err}`));
      });
    });
    const [file] = (await readdir(dir)).filter((name) => name.endsWith(".png"));
    assert.ok(file, "weston-screenshooter wrote no picture");
    return decodePng(await readFile(join(dir, file)));
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
}

// Enough of PNG for the screenshooter's files: 8-bit RGB or RGBA, no interlace.
function decodePng(bytes) {
  let at = 8;
  let width = 0, height = 0, channels = 0;
  const data = [];
  while (at < bytes.length) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString("latin1", at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (type === "IHDR") {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      assert.equal(body[8], 8, "bit depth");
      channels = { 2: 3, 6: 4 }[body[9]];
      assert.ok(channels, `colour type ${body[9]}`);
      assert.equal(body[12], 0, "interlace");
    } else if (type === "IDAT") data.push(body);
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const pixels = Buffer.alloc(width * height * 4);
  let previous = Buffer.alloc(stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = Buffer.from(raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1)));
    for (let i = 0; i < stride; i++) {
      const a = i >= channels ? line[i - channels] : 0;
      const b = previous[i];
      const c = i >= channels ? previous[i - channels] : 0;
      const p = a + b - c;
      const pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
      const predictor = [0, a, b, (a + b) >> 1, pa <= pb && pa <= pc ? a : pb <= pc ? b : c][filter];
      line[i] = (line[i] + predictor) & 0xff;
    }
    for (let x = 0; x < width; x++) {
      for (let k = 0; k < 3; k++) pixels[(y * width + x) * 4 + k] = line[x * channels + k];
      pixels[(y * width + x) * 4 + 3] = channels === 4 ? line[x * channels + 3] : 255;
    }
    previous = line;
  }
  return { width, height, pixels };
}

test("on a Wayland desktop without X: a native window, the player on the bus, and the page on screen", async (t) => {
  const home = await makeHome();
  const dbus = await startDbus(home);
  const weston = await startWeston(home);
  // No DISPLAY: nothing here may fall back to an X server.
  const session = { display: undefined, dbus, home };
  const run = await launchTavro(session, { env: { WAYLAND_DISPLAY: weston.socket } });
  try {
    await run.waitForEvent("page-ready", 90_000);
    await run.waitInPage("document.querySelector('.login-screen, .app') !== null", 60_000);
    // The page paints a dark theme over the whole window; give it a colour of its own to find.
    await run.evalBody(`document.documentElement.style.setProperty("background", "rgb(0, 200, 0)", "important");
      document.body.style.setProperty("background", "rgb(0, 200, 0)", "important");
      const root = document.getElementById("root"); root.style.setProperty("visibility", "hidden");
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true;`);

    assert.equal(run.stderr.includes("Failed to init media controls"), false, run.stderr);
    assert.equal((await invokeNowPlaying(run)).ok, true);
    const shown = await waitFor(async () => {
      const line = (await playerctl(session, "metadata", "--format", "{{title}}|{{artist}}|{{status}}")).out;
      return line === "Dal a hídról|Ákos|Playing" && line;
    }, "playerctl to show the track", 30_000).catch(async () => (await playerctl(session, "metadata")).out);
    assert.equal(shown, "Dal a hídról|Ákos|Playing");

    const green = await waitFor(async () => {
      const { width, height, pixels } = await screenshot(home, weston);
      let count = 0;
      for (let i = 0; i < width * height; i++) {
        const [r, g, b] = [pixels[i * 4], pixels[i * 4 + 1], pixels[i * 4 + 2]];
        if (r < 40 && g > 160 && b < 40) count++;
      }
      t.diagnostic(`${width}x${height} output, ${count} page-coloured pixels`);
      return count > (width * height) / 4 && count;
    }, "the page's colour on the output", 60_000);
    assert.ok(green > 0);
  } finally {
    await run.stop();
    await weston.stop();
    dbus.stop();
    await rm(home.root, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  }
});

async function invokeNowPlaying(run) {
  return run.evalBody(`
    const r = await __TAVRO__.post("update_now_playing",
      JSON.stringify({ title: "Dal a hídról", artist: "Ákos", isPlaying: true }));
    return { ok: r.ok, text: await r.text() };`);
}
