// A loopback stand-in for the native command endpoint, written from the bridge
// protocol (POST <ipc><command>, JSON body, JSON answer or status 400 with the
// error text). Records calls and answers each command with a queued value.
import { createServer, type IncomingMessage } from "node:http";
import type { AddressInfo } from "node:net";

export interface DialogBridge {
  calls: { command: string; args: Record<string, unknown> }[];
  /** The next answers to one command, used in order; null once they run out. */
  answer(command: string, ...values: unknown[]): void;
  /** Refuses one command with this error text. */
  refuse(command: string, message: string): void;
  /** Installs window.__TAVRO__ pointing at this endpoint. */
  install(): void;
  close(): Promise<void>;
}

export const LOCAL_FILE_BASE = "http://127.0.0.1:9/local/";

function readBody(req: IncomingMessage): Promise<string> {
  return new Promise((resolve, reject) => {
    let text = "";
    req.setEncoding("utf8");
    req.on("data", (chunk: string) => (text += chunk));
    req.on("end", () => resolve(text));
    req.on("error", reject);
  });
}

export async function startDialogBridge(): Promise<DialogBridge> {
  const calls: DialogBridge["calls"] = [];
  const answers = new Map<string, unknown[]>();
  const refusals = new Map<string, string>();
  const server = createServer(async (req, res) => {
    res.setHeader("Access-Control-Allow-Origin", req.headers.origin ?? "*");
    res.setHeader("Access-Control-Allow-Headers", "Content-Type");
    res.setHeader("Access-Control-Allow-Methods", "POST");
    if (req.method === "OPTIONS") {
      res.writeHead(204).end();
      return;
    }
    const command = decodeURIComponent((req.url ?? "/").slice(1));
    calls.push({ command, args: JSON.parse((await readBody(req)) || "{}") as Record<string, unknown> });
    const refusal = refusals.get(command);
    if (refusal !== undefined) {
      res.writeHead(400, { "Content-Type": "text/plain" }).end(refusal);
      return;
    }
    const value = answers.get(command)?.shift() ?? null;
    res.writeHead(200, { "Content-Type": "application/json" }).end(JSON.stringify(value));
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address() as AddressInfo;
  const base = `http://127.0.0.1:${port}/`;
  return {
    calls,
    answer: (command, ...values) => answers.set(command, [...(answers.get(command) ?? []), ...values]),
    refuse: (command, message) => refusals.set(command, message),
    install() {
      window.__TAVRO__ = {
        windowLabel: "main",
        ipc: base,
        localFile: LOCAL_FILE_BASE,
        callbacks: {},
        dispatch(id, message) {
          this.callbacks[id]?.(message);
        },
      };
    },
    close: () =>
      new Promise((resolve) => {
        server.close(() => resolve());
        server.closeAllConnections();
      }),
  };
}
