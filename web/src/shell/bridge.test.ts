import { afterAll, beforeAll, beforeEach, describe, expect, it, vi, afterEach } from "vitest";
import { convertFileSrc, invoke, isInShell, listen, transformCallback } from "./bridge";
import { startLoopbackShell, type LoopbackShell } from "../../tests/bridge/index.mjs";

let shell: LoopbackShell;

beforeAll(async () => {
  shell = await startLoopbackShell();
  shell.answer("plugin:fs|read_file", new Uint8Array([0, 1, 2, 255]));
  shell.answer("forbidden", new Error("forbidden path: /etc/passwd"));
});
afterAll(() => shell.close());

beforeEach(() => {
  shell.clear();
  shell.install("http://127.0.0.1:9/SECRET/");
});
afterEach(() => vi.unstubAllGlobals());

describe("shell bridge", () => {
  it("tells whether it runs inside the shell", () => {
    expect(isInShell()).toBe(true);
    delete window.__TAVRO__;
    expect(isInShell()).toBe(false);
    return expect(invoke("update_now_playing")).rejects.toThrow();
  });

  it("posts the command and its arguments and decodes JSON and bytes", async () => {
    expect(await invoke("update_now_playing", { title: "a", artist: "b", isPlaying: true })).toBeNull();
    expect(await invoke("plugin:window|minimize")).toBeNull();
    const bytes = await invoke<Uint8Array>("plugin:fs|read_file", { path: "/x.mp3" });
    expect(bytes).toBeInstanceOf(Uint8Array);
    expect([...bytes]).toEqual([0, 1, 2, 255]);
    expect(shell.calls).toEqual([
      { command: "update_now_playing", args: { title: "a", artist: "b", isPlaying: true } },
      { command: "plugin:window|minimize", args: {} },
      { command: "plugin:fs|read_file", args: { path: "/x.mp3" } },
    ]);
  });

  it("sends every command through the shell's own post, never with a fetch of its own", async () => {
    const fetchSpy = vi.fn(() => Promise.reject(new Error("the page's client fetched by itself")));
    vi.stubGlobal("fetch", fetchSpy);
    const post = vi.fn(async () => new Response("3", { status: 200, headers: { "Content-Type": "application/json" } }));
    window.__TAVRO__!.post = post;
    expect(await invoke("plugin:event|listen", { event: "media-next" })).toBe(3);
    expect(await invoke("update_now_playing")).toBe(3);
    expect(post.mock.calls).toEqual([
      ["plugin:event|listen", JSON.stringify({ event: "media-next" })],
      ["update_now_playing", "{}"],
    ]);
    expect(fetchSpy).not.toHaveBeenCalled();
  });

  it("rejects with the shell's error text", async () => {
    await expect(invoke("forbidden")).rejects.toThrow("forbidden path: /etc/passwd");
  });

  it("listens, dispatches and unlistens", async () => {
    const seen: unknown[] = [];
    const unlisten = await listen("media-next", (e) => seen.push(e.payload));
    const listenCall = shell.calls[0]!.args as { event: string; target: unknown; handler: number };
    expect(listenCall.event).toBe("media-next");
    expect(listenCall.target).toEqual({ kind: "Any" });
    const [target] = shell.targetsOf("media-next");
    expect(target!.handler).toBe(listenCall.handler);
    expect(await shell.emit("media-next", "x")).toBe(1);
    expect(seen).toEqual(["x"]);
    await unlisten();
    expect(shell.calls[1]).toEqual({ command: "plugin:event|unlisten", args: { event: "media-next", eventId: target!.eventId } });
    expect(window.__TAVRO__!.callbacks[listenCall.handler]).toBeUndefined();
  });

  it("gives every callback a fresh id", () => {
    const a = transformCallback(() => {});
    const b = transformCallback(() => {});
    expect(a).not.toBe(b);
    expect(Object.keys(window.__TAVRO__!.callbacks)).toEqual([String(a), String(b)]);
  });

  it("encodes the whole path into a local-file URL", () => {
    expect(convertFileSrc("/home/a b/#1?.png")).toBe("http://127.0.0.1:9/SECRET/%2Fhome%2Fa%20b%2F%231%3F.png");
  });
});
