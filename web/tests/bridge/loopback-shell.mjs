// The native end of the bridge on a loopback port: it records every command with its
// arguments, answers what a test sets, keeps the event plugin's listeners as the shell does
// and emits events to them through the page's dispatch.
import { createServer } from "node:http";
import { LOCAL_FILE_BASE, pageBridge } from "./page-bridge.mjs";

function reply(res, status, type, body) {
  res.writeHead(status, { "Content-Type": type });
  res.end(body);
}

const REFUSAL = "text/plain; charset=utf-8";

export async function startLoopbackShell() {
  const calls = [];
  const listeners = new Map(); // eventId -> { event, handler }
  let nextEventId = 1;
  const answers = new Map();
  let installed = null;

  const server = createServer((req, res) => {
    // The page's origin is another one than this port's.
    res.setHeader("Access-Control-Allow-Origin", req.headers.origin ?? "*");
    res.setHeader("Access-Control-Allow-Methods", "POST, OPTIONS");
    res.setHeader("Access-Control-Allow-Headers", "Content-Type");
    if (req.method === "OPTIONS") {
      res.writeHead(204).end();
      return;
    }
    let body = "";
    req.setEncoding("utf8");
    req.on("data", (chunk) => (body += chunk));
    req.on("end", () => {
      const command = decodeURIComponent((req.url ?? "/").slice(1));
      let args;
      try {
        args = JSON.parse(body || "{}");
      } catch {
        reply(res, 400, REFUSAL, "invalid JSON body");
        return;
      }
      calls.push({ command, args });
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
      }
      if (answer instanceof Error) reply(res, 400, REFUSAL, answer.message);
      else if (answer instanceof Uint8Array) reply(res, 200, "application/octet-stream", answer);
      else reply(res, 200, "application/json", JSON.stringify(answer ?? null));
    });
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const base = `http://127.0.0.1:${server.address().port}/`;

  const targetsOf = (event) =>
    [...listeners.entries()].filter(([, l]) => l.event === event).map(([eventId, l]) => ({ eventId, handler: l.handler }));

  return {
    base,
    calls,
    callsOf: (command) => calls.filter((c) => c.command === command).map((c) => c.args),
    clear() {
      calls.length = 0;
    },
    answer(command, value) {
      answers.set(command, value);
    },
    targetsOf,
    async emit(event, payload = null, page) {
      const targets = targetsOf(event);
      const send = ({ event, payload, targets }) => {
        for (const t of targets) window.__TAVRO__.dispatch(t.handler, { event, id: t.eventId, payload });
      };
      if (page) await page.evaluate(send, { event, payload, targets });
      else send({ event, payload, targets });
      return targets.length;
    },
    install(localFile = LOCAL_FILE_BASE) {
      installed = pageBridge(base, localFile);
      window.__TAVRO__ = installed;
      return installed;
    },
    // Also takes away the bridge object it installed, if it is still the page's.
    close() {
      if (installed && window.__TAVRO__ === installed) delete window.__TAVRO__;
      return new Promise((resolve) => {
        server.close(() => resolve());
        server.closeAllConnections();
      });
    },
  };
}
