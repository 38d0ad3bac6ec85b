// Helpers for the now-playing specs: the page listening to the media events, a real
// MPRIS client (playerctl) on the session's bus, and a Discord client double on its socket.
import { execFile } from "node:child_process";
import { createServer } from "node:net";
import { rm } from "node:fs/promises";
import { promisify } from "node:util";
import { PAGE_INVOKE } from "../support/harness.mjs";

const execFileAsync = promisify(execFile);

// Subscribes the page to the three media events through the event plugin; what arrives is
// collected in window.__nowPlayingEvents.
export async function listenToMediaEvents(run) {
  return run.evalBody(`${PAGE_INVOKE}
    window.__nowPlayingEvents = [];
    const ids = [];
    for (const [i, event] of ["media-toggle-play", "media-next", "media-previous"].entries()) {
      const handler = 880001 + i;
      __TAVRO__.callbacks[handler] = (message) =>
        window.__nowPlayingEvents.push({ event: message.event, payload: message.payload });
      const answer = await invoke("plugin:event|listen", { event, target: { kind: "Any" }, handler });
      if (answer.status !== 200) throw new Error(answer.body);
      ids.push(answer.body);
    }
    return ids;`);
}

export async function playerctl(session, ...args) {
  try {
    const { stdout } = await execFileAsync("playerctl", ["--player=zarvik_music", ...args], {
      env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: session.dbus.address },
      timeout: 10000,
    });
    return { code: 0, out: stdout.replace(/\n$/, "") };
  } catch (error) {
    return { code: error.code ?? -1, out: String(error.stdout ?? "").replace(/\n$/, "") };
  }
}

export function frame(opcode, payload) {
  const body = Buffer.from(payload, "utf8");
  const header = Buffer.alloc(8);
  header.writeUInt32LE(opcode, 0);
  header.writeUInt32LE(body.length, 4);
  return Buffer.concat([header, body]);
}

// The Discord client as the program meets it: a Unix socket that answers the handshake with
// a READY frame and records the frames it receives. `readDelayMs` slows its reading down.
export async function startDiscordDouble(path, { readDelayMs = 0 } = {}) {
  await rm(path, { force: true });
  const frames = [];
  const sockets = new Set();
  const server = createServer((socket) => {
    sockets.add(socket);
    const connection = sockets.size - 1;
    let pending = Buffer.alloc(0);
    const consume = () => {
      while (pending.length >= 8 && pending.length >= 8 + pending.readUInt32LE(4)) {
        const size = 8 + pending.readUInt32LE(4);
        const raw = pending.subarray(0, size);
        pending = pending.subarray(size);
        const opcode = raw.readUInt32LE(0);
        frames.push({ connection, opcode, raw: Buffer.from(raw), payload: raw.subarray(8).toString("utf8") });
        if (opcode === 0) {
          socket.write(frame(1, JSON.stringify({ cmd: "DISPATCH", evt: "READY", data: { v: 1, user: { id: "1" } }, nonce: null })));
        }
      }
    };
    socket.on("data", (chunk) => {
      pending = Buffer.concat([pending, chunk]);
      if (readDelayMs > 0) {
        socket.pause();
        setTimeout(() => socket.resume(), readDelayMs);
      }
      consume();
    });
    socket.on("error", () => {});
    socket.on("close", () => sockets.delete(socket));
  });
  await new Promise((resolve) => server.listen(path, resolve));
  return {
    frames,
    activities: () => frames.filter((f) => f.opcode === 1).map((f) => JSON.parse(f.payload)),
    async stop() {
      const closed = [...sockets].map((s) => new Promise((r) => (s.destroyed ? r() : s.once("close", r))));
      for (const s of sockets) s.destroy();
      await Promise.all(closed);
      await new Promise((r) => server.close(r));
      await rm(path, { force: true });
    },
  };
}
