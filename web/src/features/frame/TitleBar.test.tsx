import { afterEach, describe, expect, it, vi } from "vitest";
import { fireEvent, render } from "@testing-library/react";
import { TitleBar } from "./TitleBar";
import { pageBridge } from "../../../tests/bridge/index.mjs";

afterEach(() => {
  delete window.__TAVRO__;
  vi.unstubAllGlobals();
});

describe("TitleBar", () => {
  it("marks the bar and the name as drag regions, not the controls", () => {
    const { container } = render(<TitleBar />);
    expect(container.querySelector(".titlebar")!.getAttribute("data-drag-region")).toBe("true");
    const title = container.querySelector(".titlebar-title")!;
    expect(title.getAttribute("data-drag-region")).toBe("true");
    expect(title.textContent).toBe("Tavro");
    expect(container.querySelector(".titlebar-controls")!.hasAttribute("data-drag-region")).toBe(false);
    expect([...container.querySelectorAll(".titlebar-btn")].map((b) => [b.className, b.getAttribute("title"), b.querySelector("svg")!.getAttribute("width")])).toEqual([
      ["titlebar-btn", "Kis méret", "13"],
      ["titlebar-btn", "Maximalizálás", "12"],
      ["titlebar-btn titlebar-btn-close", "Bezárás", "13"],
    ]);
  });

  it("sends each window command with the page's window label, twice for a double click", async () => {
    const fetch = vi.fn(async () => new Response("null", { status: 200, headers: { "Content-Type": "application/json" } }));
    vi.stubGlobal("fetch", fetch);
    window.__TAVRO__ = pageBridge("tavro-ipc://localhost/", "");
    const { container } = render(<TitleBar />);
    const [min, max, close] = [...container.querySelectorAll("button")];
    fireEvent.click(min!);
    fireEvent.click(max!);
    fireEvent.click(max!);
    fireEvent.click(close!);
    const sent = fetch.mock.calls.map((call) => {
      const [url, init] = call as unknown as [string, RequestInit];
      return [decodeURIComponent(url.replace("tavro-ipc://localhost/", "")), JSON.parse(init.body as string)];
    });
    expect(sent).toEqual([
      ["plugin:window|minimize", { label: "main" }],
      ["plugin:window|toggle_maximize", { label: "main" }],
      ["plugin:window|toggle_maximize", { label: "main" }],
      ["plugin:window|close", { label: "main" }],
    ]);
  });

  it("swallows a refused window command: no unhandled rejection, nothing shown, the next click still sends", async () => {
    const fetch = vi.fn(async () => new Response("not allowed", { status: 403 }));
    vi.stubGlobal("fetch", fetch);
    window.__TAVRO__ = pageBridge("x://", "");
    const unhandled: unknown[] = [];
    const record = (reason: unknown) => unhandled.push(reason);
    process.on("unhandledRejection", record);
    try {
      const { container } = render(<TitleBar />);
      const before = container.innerHTML;
      fireEvent.click(container.querySelector(".titlebar-btn-close")!);
      await new Promise((r) => setTimeout(r, 50));
      fireEvent.click(container.querySelector(".titlebar-btn-close")!);
      await new Promise((r) => setTimeout(r, 50));
      expect(unhandled).toEqual([]);
      expect(fetch).toHaveBeenCalledTimes(2);
      expect(container.innerHTML).toBe(before);
    } finally {
      process.off("unhandledRejection", record);
    }
  });
});
