// The page's one client of the native shell bridge. Every shell call on the
// page goes through these functions.

export type ShellCallback = (message: unknown) => void;

export interface TavroBridge {
  windowLabel: string;
  ipc: string;
  localFile: string;
  callbacks: Record<number, ShellCallback>;
  dispatch(id: number, message: unknown): void;
}

declare global {
  interface Window {
    __TAVRO__?: TavroBridge;
  }
}

export function isInShell(): boolean {
  return typeof window !== "undefined" && typeof window.__TAVRO__ === "object" && window.__TAVRO__ !== null;
}

function bridge(): TavroBridge {
  if (!isInShell()) throw new Error("not running inside the Tavro shell");
  return window.__TAVRO__ as TavroBridge;
}

export function windowLabel(): string {
  return isInShell() ? bridge().windowLabel : "main";
}

export async function invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T> {
  const b = bridge();
  const response = await fetch(b.ipc + encodeURIComponent(command), {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(args ?? {}),
  });
  if (response.status !== 200) {
    throw new Error(await response.text());
  }
  const type = response.headers.get("Content-Type") ?? "";
  if (type.startsWith("application/octet-stream")) {
    return new Uint8Array(await response.arrayBuffer()) as T;
  }
  const text = await response.text();
  return (text === "" ? null : JSON.parse(text)) as T;
}

let nextCallbackId = 1;

export function transformCallback(fn: ShellCallback): number {
  const b = bridge();
  let id = nextCallbackId++;
  while (b.callbacks[id] !== undefined) id = nextCallbackId++;
  b.callbacks[id] = fn;
  return id;
}

/** Removes a callback from the bridge's table once nothing will answer through it. */
export function releaseCallback(id: number): void {
  if (isInShell()) delete bridge().callbacks[id];
}

export interface ShellEvent<T> {
  event: string;
  id: number;
  payload: T;
}

export type UnlistenFn = () => Promise<void>;

export async function listen<T = unknown>(event: string, handler: (event: ShellEvent<T>) => void): Promise<UnlistenFn> {
  const handlerId = transformCallback((message) => handler(message as ShellEvent<T>));
  let eventId: number;
  try {
    eventId = await invoke<number>("plugin:event|listen", { event, target: { kind: "Any" }, handler: handlerId });
  } catch (error) {
    releaseCallback(handlerId);
    throw error;
  }
  return async () => {
    releaseCallback(handlerId);
    await invoke("plugin:event|unlisten", { event, eventId });
  };
}

export function convertFileSrc(path: string): string {
  return bridge().localFile + encodeURIComponent(path);
}
