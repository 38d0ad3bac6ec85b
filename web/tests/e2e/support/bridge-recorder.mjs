// A loopback stand-in for the native command endpoint, written from the bridge
// protocol: records every command with its arguments, answers the event
// plugin's listen/unlisten, and lets a test emit events to the page.
import { createServer } from "node:http";

export async function startBridgeRecorder() {
  const calls = [];
  const listeners = new Map(); // eventId -> { event, handler }
  let nextEventId = 1;
  // command -> what it answers until changed: a JSON value, bytes, an Error to
  // refuse, or a function of the arguments giving one of those
  const answers = new Map();

  const server = createServer((req, res) => {
    const origin = req.headers.origin ?? "*";
    const cors = {
      "Access-Control-Allow-Origin": origin,
      "Access-Control-Allow-Methods": "POST, OPTIONS",
      "Access-Control-Allow-Headers": "Content-Type",
    };
    if (req.method === "OPTIONS") {
      res.writeHead(204, cors);
      res.end();
      return;
    }
    let body = "";
    req.on("data", (chunk) => (body += chunk));
    req.on("end", () => {
      const command = decodeURIComponent((req.url ?? "/").slice(1));
      let args = null;
      try {
        args = JSON.parse(body || "{}");
      } catch {
        res.writeHead(400, { ...cors, "Content-Type": "text/plain" });
        res.end("invalid JSON body");
        return;
      }
      calls.push({ command, args, at: Date.now() });
      let answer = null;
      if (command === "plugin:event|listen") {
        const eventId = nextEventId++;
        listeners.set(eventId, { event: args.event, handler: args.handler });
        answer = eventId;
      } else if (command === "plugin:event|unlisten") {
        listeners.delete(args.eventId);
      } else if (answers.has(command)) {
        const given = answers.get(command);
        answer = typeof given === "function" ? given(args) : given;
        if (answer instanceof Error) {
          res.writeHead(400, { ...cors, "Content-Type": "text/plain" });
          res.end(answer.message);
          return;
        }
        if (answer instanceof Uint8Array) {
          res.writeHead(200, { ...cors, "Content-Type": "application/octet-stream" });
          res.end(answer);
          return;
        }
      }
      res.writeHead(200, { ...cors, "Content-Type": "application/json" });
      res.end(JSON.stringify(answer));
    });
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const base = `http://127.0.0.1:${server.address().port}/`;

  return {
    base,
    calls,
    callsOf(command) {
      return calls.filter((c) => c.command === command).map((c) => c.args);
    },
    clear() {
      calls.length = 0;
    },
    /** Sets what a command answers from now on, such as the path a dialog picked, or the bytes of a file. */
    answer(command, value) {
      answers.set(command, value);
    },
    /** The dispatch targets of the page's current listeners of one event. */
    targetsOf(event) {
      return [...listeners.entries()]
        .filter(([, l]) => l.event === event)
        .map(([eventId, l]) => ({ eventId, handler: l.handler }));
    },
    /** Emits an event the way the native shell does: one dispatch per listener. */
    async emit(page, event, payload = null) {
      const targets = this.targetsOf(event);
      await page.evaluate(
        ({ event, payload, targets }) => {
          for (const t of targets) window.__TAVRO__.dispatch(t.handler, { event, id: t.eventId, payload });
        },
        { event, payload, targets },
      );
      return targets.length;
    },
    stop() {
      return new Promise((resolve) => {
        server.closeAllConnections?.();
        server.close(() => resolve());
      });
    },
  };
}

/** The init script that defines the bridge object before the page's own scripts. */
export function bridgeInitScript(ipcBase) {
  return `window.__TAVRO__ = {
    windowLabel: "main",
    ipc: ${JSON.stringify(ipcBase)},
    localFile: "http://127.0.0.1:9/local/",
    callbacks: {},
    post(command, body) {
      return fetch(this.ipc + encodeURIComponent(command), { method: "POST", headers: { "Content-Type": "application/json" }, body });
    },
    dispatch(id, message) { const f = this.callbacks[id]; if (f) f(message); }
  };`;
}
