// Starts the real program for end-to-end tests: a private X server (Xvfb), a private D-Bus
// session, a fresh home, and the test-build control socket through which the test runs
// scripts in the page.

import { spawn, execFile } from "node:child_process";
import { mkdtempSync } from "node:fs";
import { mkdtemp, mkdir, rm } from "node:fs/promises";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import { startPulse } from "./pulse.mjs";

const execFileAsync = promisify(execFile);

export const TAVRO_BIN = process.env.TAVRO_BIN ?? "";

// Polls `check` until it gives something truthy, which it answers.
export async function waitFor(check, what, ms = 15000) {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

function withTimeout(promise, ms, what) {
  let timer;
  return Promise.race([
    promise,
    new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error(`timed out after ${ms} ms waiting for ${what}`)), ms);
    }),
  ]).finally(() => clearTimeout(timer));
}

// Ends a helper server and waits for it to go.
async function terminate(child) {
  if (child.exitCode === null && child.signalCode === null) {
    child.kill("SIGTERM");
    await new Promise((r) => child.once("exit", r));
  }
}

// Xvfb on a display it picks itself (-displayfd), so parallel tests never collide.
export async function startXvfb({ width = 1920, height = 1080 } = {}) {
  const child = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", `${width}x${height}x24`, "-nolisten", "tcp", "-noreset"], {
    stdio: ["ignore", "ignore", "pipe", "pipe"],
  });
  let stderr = "";
  child.stderr.on("data", (d) => (stderr += d));
  const display = await withTimeout(
    new Promise((resolve, reject) => {
      let text = "";
      child.stdio[3].on("data", (d) => {
        text += d;
        if (text.includes("\n")) resolve(":" + text.trim());
      });
      child.on("exit", (code) => reject(new Error(`Xvfb exited (${code}): ${stderr}`)));
    }),
    15000,
    "Xvfb",
  );
  return {
    display,
    stop: () => terminate(child),
  };
}

// Services the bus starts (the accessibility bus among them) take the daemon's environment:
// with the session's own home they keep their sockets apart from every other session's, so one
// session ending does not take another's accessibility bus away.
export async function startDbus(home) {
  const env = home ? { ...process.env, HOME: home.HOME, XDG_RUNTIME_DIR: home.XDG_RUNTIME_DIR, XDG_CACHE_HOME: home.XDG_CACHE_HOME } : process.env;
  const { stdout } = await execFileAsync("dbus-daemon", ["--session", "--fork", "--nopidfile", "--print-address=1", "--print-pid=1"], {
    timeout: 10000,
    env,
  });
  const [address, pid] = stdout.trim().split("\n");
  return {
    address,
    stop() {
      try {
        process.kill(Number(pid), "SIGTERM");
      } catch {}
    },
  };
}

// A fresh directory for a test's own files, left in place so a failure can be looked at.
export function tempDir(prefix = "tavro-e2e-") {
  return mkdtempSync(join(tmpdir(), prefix));
}

export async function makeHome() {
  const root = await mkdtemp(join(tmpdir(), "tavro-e2e-"));
  const dirs = {
    root,
    HOME: join(root, "home"),
    XDG_DATA_HOME: join(root, "home/.local/share"),
    XDG_CACHE_HOME: join(root, "home/.cache"),
    XDG_CONFIG_HOME: join(root, "home/.config"),
    XDG_RUNTIME_DIR: join(root, "runtime"),
  };
  for (const [key, dir] of Object.entries(dirs)) if (key !== "root") await mkdir(dir, { recursive: true, mode: 0o700 });
  return dirs;
}

// A function body for the page that defines `invoke(command, args)`: one call through the
// bridge object, read as the page's client reads it, answering {status, type, body} with the
// refusal's text, the bytes (as numbers) or the JSON value.
export const PAGE_INVOKE = `
  const invoke = async (command, args) => {
    const r = await __TAVRO__.post(command, JSON.stringify(args ?? {}));
    const type = r.headers.get("Content-Type");
    if (r.status !== 200) return { status: r.status, type, body: await r.text() };
    if ((type ?? "").startsWith("application/octet-stream")) return { status: r.status, type, body: Array.from(new Uint8Array(await r.arrayBuffer())) };
    const text = await r.text();
    return { status: r.status, type, body: text === "" ? null : JSON.parse(text) };
  };
`;

// One run of the program. `session` is {display, dbus, home} from the helpers above.
export async function launchTavro(session, { env = {}, control = true, bin = TAVRO_BIN } = {}) {
  if (!bin) throw new Error("TAVRO_BIN is not set");
  const { HOME, XDG_DATA_HOME, XDG_CACHE_HOME, XDG_CONFIG_HOME, XDG_RUNTIME_DIR, root } = session.home;
  const socketPath = join(root, `control-${process.pid}-${Date.now()}.sock`);
  const pending = new Map();
  const events = [];
  const messages = []; // the whole event messages, in order
  const eventWaiters = [];
  let nextId = 1;
  let socket = null;
  let connected;
  const connectedPromise = new Promise((r) => (connected = r));

  const server = control
    ? createServer((s) => {
        socket = s;
        let buffer = "";
        s.setEncoding("utf8");
        // The program is gone (or has replaced itself): nothing will answer what is asked.
        s.on("close", () => {
          for (const { reject } of pending.values()) reject(new Error(`the control connection closed; stderr: ${stderr}`));
          pending.clear();
        });
        s.on("data", (chunk) => {
          buffer += chunk;
          let nl;
          while ((nl = buffer.indexOf("\n")) >= 0) {
            const line = buffer.slice(0, nl);
            buffer = buffer.slice(nl + 1);
            const message = JSON.parse(line);
            if (message.event) {
              events.push(message.event);
              messages.push(message);
              for (const w of eventWaiters.splice(0)) w();
            } else if (pending.has(message.id)) {
              const { resolve, reject } = pending.get(message.id);
              pending.delete(message.id);
              if ("error" in message) reject(new Error(message.error));
              else resolve(message.result);
            }
          }
        });
        connected();
      })
    : null;
  if (server) await new Promise((r) => server.listen(socketPath, r));

  const childEnv = {
    PATH: process.env.PATH,
    LANG: "C.UTF-8",
    DISPLAY: session.display,
    DBUS_SESSION_BUS_ADDRESS: session.dbus?.address ?? "",
    HOME,
    XDG_DATA_HOME,
    XDG_CACHE_HOME,
    XDG_CONFIG_HOME,
    XDG_RUNTIME_DIR,
    NO_AT_BRIDGE: "1",
    ...(session.pulse ? { PULSE_SERVER: session.pulse.server } : {}),
    ...(control ? { TAVRO_TEST_CONTROL: socketPath } : {}),
    // The page checks for updates 4 s after it shows; keep that on loopback (a closed port).
    TAVRO_TEST_UPDATER_ENDPOINT: "http://127.0.0.1:9/latest.json",
    ...env,
  };
  const started = process.hrtime.bigint();
  const child = spawn(bin, [], { env: childEnv, stdio: ["ignore", "pipe", "pipe"] });
  let stderr = "";
  let stdout = "";
  child.stderr.setEncoding("utf8");
  child.stderr.on("data", (d) => (stderr += d));
  child.stdout.on("data", (d) => (stdout += d));
  const exited = new Promise((resolve) =>
    child.on("exit", (code, signal) => {
      socket?.destroy();
      server?.close();
      resolve({ code, signal });
    }),
  );

  const run = {
    child,
    started,
    get stderr() {
      return stderr;
    },
    get stdout() {
      return stdout;
    },
    events,
    messages,
    // The index in `events` of the first `name` at or after `fromIndex`.
    async waitForEvent(name, ms = 60000, fromIndex = 0) {
      await withTimeout(
        (async () => {
          while (events.indexOf(name, fromIndex) < 0) {
            await Promise.race([new Promise((r) => eventWaiters.push(r)), exited.then(() => {
              throw new Error(`tavro exited before "${name}"; stderr: ${stderr}`);
            })]);
          }
        })(),
        ms,
        `event ${name}`,
      );
      return events.indexOf(name, fromIndex);
    },
    // The first whole message at or after `fromIndex` that `matches`; a timeout names what came.
    async waitForMessage(matches, ms = 10000, fromIndex = 0) {
      const found = () => messages.slice(fromIndex).find(matches);
      try {
        await withTimeout(
          (async () => {
            while (!found()) await new Promise((r) => eventWaiters.push(r));
          })(),
          ms,
          "a matching message",
        );
      } catch (error) {
        throw new Error(`${error.message}; heard ${JSON.stringify(messages.slice(fromIndex))}`);
      }
      return found();
    },
    // Runs an async function body in window "main"'s page and gives back its JSON result.
    async evalBody(body, ms = 30000) {
      await withTimeout(connectedPromise, ms, "the control socket");
      const id = nextId++;
      const answer = new Promise((resolve, reject) => pending.set(id, { resolve, reject }));
      socket.write(JSON.stringify({ id, eval: body }) + "\n");
      return withTimeout(answer, ms, `eval ${id}`);
    },
    evalInPage(expression, ms) {
      return run.evalBody(`return (${expression});`, ms);
    },
    // One command through the page's bridge object, as the page's client sends it.
    invoke(command, args, ms) {
      return run.evalBody(`${PAGE_INVOKE} return await invoke(${JSON.stringify(command)}, ${JSON.stringify(args ?? {})});`, ms);
    },
    // Polls an expression until it is truthy.
    waitInPage(expression, ms = 30000) {
      return waitFor(() => run.evalInPage(expression).catch(() => false), `the page: ${expression}`, ms);
    },
    waitExit(ms = 20000) {
      return withTimeout(exited, ms, "tavro to exit");
    },
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill("SIGTERM");
        await withTimeout(exited, 10000, "tavro to stop").catch(() => child.kill("SIGKILL"));
      }
      socket?.destroy();
      server?.close();
    },
  };
  return run;
}

// A whole session: X server, D-Bus, home, and with { audio: true } a null-sink PulseAudio.
// `stop()` undoes all of it.
export async function startSession({ audio = false } = {}) {
  const x = await startXvfb();
  const home = await makeHome();
  const dbus = await startDbus(home);
  const pulse = audio ? await startPulse() : null;
  return {
    display: x.display,
    dbus,
    home,
    pulse,
    async stop() {
      await pulse?.stop();
      dbus.stop();
      await x.stop();
      // The web view's helper processes may still be writing their caches for a moment.
      await rm(home.root, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
    },
  };
}

export async function x11(session, command, args) {
  const { stdout } = await execFileAsync(command, args, { env: { ...process.env, DISPLAY: session.display }, timeout: 10000 });
  return stdout;
}

// The X window id of the top-level window whose WM_NAME is exactly `name`.
export function findWindow(session, name, ms = 20000) {
  return waitFor(async () => {
    const out = await x11(session, "xdotool", ["search", "--onlyvisible", "--name", `^${name}$`]).catch(() => "");
    return out.trim().split("\n").filter(Boolean)[0];
  }, `a window named ${name}`, ms);
}

// A session and one run in it, shown: `body(session, run)`, then both stopped.
// `options` go to launchTavro, `audio` to startSession.
export async function withTavro(options, body) {
  if (typeof options === "function") [options, body] = [{}, options];
  const { audio = false, ...launch } = options;
  const session = await startSession({ audio });
  try {
    const run = await launchTavro(session, launch);
    try {
      await run.waitForEvent("page-ready");
      return await body(session, run);
    } finally {
      await run.stop();
    }
  } finally {
    await session.stop();
  }
}

// Drops `paths` on the window from another program, as a file manager does (TAVRO_X_DROP).
export async function dropFiles(session, windowId, paths) {
  const { stderr } = await execFileAsync(process.env.TAVRO_X_DROP, [String(windowId), ...paths], {
    env: { ...process.env, DISPLAY: session.display },
    timeout: 30000,
  });
  if (stderr) throw new Error(`the drop failed: ${stderr}`);
}
