// Stands in for the native end of the shell bridge without a server, so tests
// with fake timers decide when each answer arrives. It speaks the bridge's
// protocol: a POST per command to __TAVRO__.ipc, 200 with JSON or an error
// text, and callbacks that the native side reaches through dispatch.
import { vi } from "vitest";
import { fakeBridge } from "./fakeBridge";

const IPC = "tavro-ipc://localhost/";

export interface HeldCall {
  command: string;
  args: Record<string, unknown>;
  answer(value: unknown): Promise<void>;
  refuse(text: string): Promise<void>;
  /** A failure that is not the bridge's own error response. */
  fail(value: unknown): Promise<void>;
}

export interface FakeShell {
  calls: HeldCall[];
  of(command: string): HeldCall[];
  dispatch(id: number, message: unknown): void;
  remove(): void;
}

function response(status: number, text: string) {
  return {
    status,
    headers: { get: (name: string) => (name.toLowerCase() === "content-type" ? "application/json" : null) },
    text: async () => text,
  };
}

// Commands listed in `held` wait for the test; all others answer null at once.
export function installFakeShell(held: string[]): FakeShell {
  const calls: HeldCall[] = [];
  window.__TAVRO__ = fakeBridge(IPC);
  // Lets the answer travel through the bridge's awaits to the caller.
  const settled = async () => {
    for (let i = 0; i < 20; i++) await Promise.resolve();
  };
  vi.stubGlobal(
    "fetch",
    vi.fn((url: string, init: RequestInit) => {
      const command = decodeURIComponent(url.slice(IPC.length));
      const args = JSON.parse(String(init.body ?? "{}")) as Record<string, unknown>;
      if (!held.includes(command)) return Promise.resolve(response(200, "null"));
      return new Promise((resolve, reject) => {
        calls.push({
          command,
          args,
          answer: async (value) => {
            resolve(response(200, value === null ? "null" : JSON.stringify(value)));
            await settled();
          },
          refuse: async (text) => {
            resolve(response(400, text));
            await settled();
          },
          fail: async (value) => {
            reject(value);
            await settled();
          },
        });
      });
    }),
  );
  return {
    calls,
    of: (command) => calls.filter((c) => c.command === command),
    dispatch: (id, message) => window.__TAVRO__!.dispatch(id, message),
    remove() {
      delete window.__TAVRO__;
      vi.unstubAllGlobals();
    },
  };
}
