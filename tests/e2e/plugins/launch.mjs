// Runs the real tavro in a private Xvfb display and D-Bus session, with the test control
// socket, for the plugin and update-notice specs.
import { spawn, execFileSync } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";

export function tempDir(prefix = "tavro-e2e-") {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

function freeDisplay() {
  for (let n = 90 + Math.floor(Math.random() * 300); n < 1000; n++)
    if (!fs.existsSync(`/tmp/.X11-unix/X${n}`) && !fs.existsSync(`/tmp/.X${n}-lock`)) return n;
  throw new Error("no free X display");
}

export async function startXvfb() {
  const n = freeDisplay();
  const proc = spawn("Xvfb", [`:${n}`, "-screen", "0", "1920x1080x24", "-nolisten", "tcp"], { stdio: "ignore" });
  const deadline = Date.now() + 10000;
  while (!fs.existsSync(`/tmp/.X11-unix/X${n}`)) {
    if (Date.now() > deadline) throw new Error("Xvfb did not start");
    await new Promise((r) => setTimeout(r, 50));
  }
  return { display: `:${n}`, stop: () => proc.kill("SIGTERM") };
}

// Starts tavro; answers { evalInPage, waitForPageReady, waitForMessage, waitForExit, stderr(), ... }.
export async function launchTavro({ exe, display, env = {}, home = tempDir("tavro-home-") }) {
  const socketPath = path.join(tempDir("tavro-ctl-"), "control.sock");
  let conn = null;
  let buffered = "";
  const pending = new Map();
  const events = [];
  const messages = [];  // every announcement in full: commands, navigations, page-ready
  const waiters = [];
  let nextId = 1;
  const server = net.createServer((c) => {
    conn = c;
    c.setEncoding("utf8");
    c.on("data", (chunk) => {
      buffered += chunk;
      let nl;
      while ((nl = buffered.indexOf("\n")) >= 0) {
        const line = buffered.slice(0, nl);
        buffered = buffered.slice(nl + 1);
        if (!line.trim()) continue;
        const msg = JSON.parse(line);
        if (msg.event) {
          events.push(msg.event);
          messages.push(msg);
          for (const w of waiters.splice(0)) w();
        } else if (pending.has(msg.id)) {
          const { resolve, reject } = pending.get(msg.id);
          pending.delete(msg.id);
          if ("error" in msg) reject(new Error(String(msg.error)));
          else resolve(msg.result);
        }
      }
    });
    c.on("close", () => {
      for (const { reject } of pending.values()) reject(new Error("control connection closed"));
      pending.clear();
      events.push("closed");
      for (const w of waiters.splice(0)) w();
    });
  });
  await new Promise((r) => server.listen(socketPath, r));
  const childEnv = {
    ...process.env,
    DISPLAY: display,
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, ".config"),
    XDG_DATA_HOME: path.join(home, ".local/share"),
    XDG_CACHE_HOME: path.join(home, ".cache"),
    XDG_RUNTIME_DIR: tempDir("tavro-run-"),
    TAVRO_TEST_CONTROL: socketPath,
    GDK_BACKEND: "x11",
    WEBKIT_DISABLE_COMPOSITING_MODE: "1",
    LIBGL_ALWAYS_SOFTWARE: "1",
    // The page checks for updates 4 s after it shows; keep that on loopback (a closed port).
    TAVRO_TEST_UPDATER_ENDPOINT: "http://127.0.0.1:9/latest.json",
    ...env,
  };
  // A process group of its own: dbus-run-session does not pass a SIGTERM on, so stopping it
  // alone would leave tavro (and its window) running into the next test.
  const child = spawn("dbus-run-session", ["--", exe], { env: childEnv, stdio: ["ignore", "pipe", "pipe"], detached: true });
  let stderr = "";
  child.stderr.on("data", (d) => (stderr += d));
  child.stdout.on("data", () => {});
  const exited = new Promise((r) => child.on("exit", (code, signal) => r({ code, signal })));

  const waitForEvent = async (name, timeoutMs, fromIndex = 0) => {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const at = events.indexOf(name, fromIndex);
      if (at >= 0) return at;
      if (Date.now() > deadline) throw new Error(`no "${name}" within ${timeoutMs} ms; stderr: ${stderr}`);
      await new Promise((r) => { waiters.push(r); setTimeout(r, 200); });
    }
  };

  // The first announcement at or after fromIndex that matches; bounded by timeoutMs.
  const waitForMessage = async (matches, timeoutMs = 10000, fromIndex = 0) => {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const found = messages.slice(fromIndex).find(matches);
      if (found) return found;
      if (Date.now() > deadline) {
        throw new Error(`no matching announcement within ${timeoutMs} ms; heard ${JSON.stringify(messages.slice(fromIndex))} after ${JSON.stringify(messages.slice(0, fromIndex))}`);
      }
      await new Promise((r) => { waiters.push(r); setTimeout(r, 200); });
    }
  };

  return {
    child,
    messages,
    waitForMessage,
    home,
    stderr: () => stderr,
    eventCount: () => events.length,
    waitForEvent,
    waitForPageReady: (timeoutMs = 30000, fromIndex = 0) => waitForEvent("page-ready", timeoutMs, fromIndex),
    evalInPage(script, timeoutMs = 15000) {
      if (!conn) return Promise.reject(new Error("not connected"));
      const id = nextId++;
      return new Promise((resolve, reject) => {
        const timer = setTimeout(() => { pending.delete(id); reject(new Error(`eval timed out: ${script}`)); }, timeoutMs);
        pending.set(id, { resolve: (v) => { clearTimeout(timer); resolve(v); }, reject: (e) => { clearTimeout(timer); reject(e); } });
        conn.write(JSON.stringify({ id, eval: script }) + "\n");
      });
    },
    waitForExit: (timeoutMs = 15000) =>
      Promise.race([exited, new Promise((_, rej) => setTimeout(() => rej(new Error("no exit")), timeoutMs))]),
    async stop() {
      const group = -child.pid;
      const groupAlive = () => {
        try {
          process.kill(group, 0);
          return true;
        } catch {
          return false;
        }
      };
      const signal = (name) => {
        try {
          process.kill(group, name);
        } catch {
          // already gone
        }
      };
      signal("SIGTERM");
      for (let i = 0; i < 50 && groupAlive(); i++) await new Promise((r) => setTimeout(r, 100));
      if (groupAlive()) signal("SIGKILL");
      for (let i = 0; i < 50 && groupAlive(); i++) await new Promise((r) => setTimeout(r, 100));
      // The session's dbus-daemon can outlive its runner holding our pipes; let go of them.
      child.stdout.destroy();
      child.stderr.destroy();
      conn?.destroy();
      server.close();
    },
  };
}

export function xdotool(display, ...args) {
  return execFileSync("xdotool", args, { env: { ...process.env, DISPLAY: display }, timeout: 15000 }).toString().trim();
}

// An async page call through the bridge, as the page's client makes it.
export const invokeJs = (command, args) => `
  const r = await __TAVRO__.post(${JSON.stringify(command)}, JSON.stringify(${JSON.stringify(args ?? {})}));
  const type = r.headers.get("Content-Type") || "";
  const body = type.includes("octet-stream") ? { bytes: (await r.arrayBuffer()).byteLength } : (type.includes("json") ? await r.json() : await r.text());
  return { status: r.status, body };`;
