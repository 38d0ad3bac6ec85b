// A loopback stand-in for the native side of the shell bridge, written from
// the page <-> native protocol: it records every command with its arguments,
// answers event subscriptions with ids and can emit events to the page
// through window.__TAVRO__.dispatch.
import { createServer, type IncomingMessage, type Server } from "node:http";
import type { AddressInfo } from "node:net";

export interface RecordedCall {
  command: string;
  args: Record<string, unknown>;
}

export interface IpcRecorder {
  base: string;
  calls: RecordedCall[];
  /** Commands answered with status 400 and this text. */
  refuse: Map<string, string>;
  /** The next answers to one command, used in order; null once they run out. */
  answer(command: string, ...values: unknown[]): void;
  commands(name: string): Record<string, unknown>[];
  /** The handler ids currently subscribed to an event. */
  handlers(event: string): number[];
  close(): Promise<void>;
}

function readBody(req: IncomingMessage): Promise<string> {
  return new Promise((resolve, reject) => {
    let text = "";
    req.setEncoding("utf8");
    req.on("data", (chunk: string) => (text += chunk));
    req.on("end", () => resolve(text));
    req.on("error", reject);
  });
}

export async function startIpcRecorder(): Promise<IpcRecorder> {
  const calls: RecordedCall[] = [];
  const refuse = new Map<string, string>();
  const answers = new Map<string, unknown[]>();
  const subscriptions = new Map<number, { event: string; handler: number }>();
  let nextEventId = 100;

  const server: Server = createServer(async (req, res) => {
    res.setHeader("Access-Control-Allow-Origin", req.headers.origin ?? "*");
    res.setHeader("Access-Control-Allow-Headers", "Content-Type");
    res.setHeader("Access-Control-Allow-Methods", "POST");
    if (req.method === "OPTIONS") {
      res.writeHead(204).end();
      return;
    }
    const command = decodeURIComponent((req.url ?? "/").slice(1));
    const args = JSON.parse((await readBody(req)) || "{}") as Record<string, unknown>;
    calls.push({ command, args });
    const refusal = refuse.get(command);
    if (refusal !== undefined) {
      res.writeHead(400, { "Content-Type": "text/plain" }).end(refusal);
      return;
    }
    let answer: unknown = answers.get(command)?.shift() ?? null;
    if (command === "plugin:event|listen") {
      const id = nextEventId++;
      subscriptions.set(id, { event: String(args.event), handler: Number(args.handler) });
      answer = id;
    } else if (command === "plugin:event|unlisten") {
      subscriptions.delete(Number(args.eventId));
    }
    res.writeHead(200, { "Content-Type": "application/json" }).end(JSON.stringify(answer));
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address() as AddressInfo;

  return {
    base: `http://127.0.0.1:${port}/`,
    calls,
    refuse,
    answer: (command, ...values) => answers.set(command, [...(answers.get(command) ?? []), ...values]),
    commands: (name) => calls.filter((c) => c.command === name).map((c) => c.args),
    handlers: (event) => [...subscriptions.values()].filter((s) => s.event === event).map((s) => s.handler),
    close: () =>
      new Promise((resolve) => {
        server.close(() => resolve());
        server.closeAllConnections();
      }),
  };
}
