import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render } from "@testing-library/react";
import { StrictMode } from "react";
import { UpdaterNotice } from "./UpdaterNotice";
import { installHeldShell, type HeldShell } from "../../../tests/bridge/index.mjs";

const CHECK = "plugin:updater|check";
const INSTALL = "plugin:updater|download_and_install";
const RESTART = "plugin:process|restart";

let shell: HeldShell;
let consoleError: { mock: { calls: unknown[][] }; mockRestore(): void };

beforeEach(() => {
  vi.useFakeTimers();
  shell = installHeldShell([CHECK, INSTALL, RESTART]);
  consoleError = vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  shell.remove();
  consoleError.mockRestore();
});

const notice = () => document.querySelector(".updater-notice");
const copy = () => document.querySelector(".updater-notice-copy")?.textContent;
const buttons = () =>
  [...document.querySelectorAll(".updater-notice button")].map((b) => [
    b.className,
    b.getAttribute("type"),
    b.getAttribute("aria-label") ?? b.textContent,
  ]);
const click = (selector: string) => fireEvent.click(document.querySelector(selector)!);

async function elapse(ms: number) {
  await act(async () => {
    vi.advanceTimersByTime(ms);
  });
}

// Mounted, past the wait, with the check sent and not answered yet.
async function checking() {
  const view = render(
    <StrictMode>
      <UpdaterNotice />
    </StrictMode>,
  );
  await elapse(4000);
  expect(shell.of(CHECK)).toHaveLength(1);
  return view;
}

async function available(body: string | null = "Gyorsabb lejátszás.") {
  const view = await checking();
  await act(() => shell.of(CHECK)[0]!.answer({ version: "0.3.0", currentVersion: "0.2.0", body, date: null, rid: 7 }));
  return view;
}

describe("UpdaterNotice scheduling", () => {
  it("outside the shell renders nothing and never checks", async () => {
    shell.remove();
    const fetch = vi.fn();
    vi.stubGlobal("fetch", fetch);
    const { container } = render(<UpdaterNotice />);
    await elapse(60000);
    expect(container.innerHTML).toBe("");
    expect(fetch).not.toHaveBeenCalled();
  });

  it("checks once at 4,000 ms and not before, with no arguments", async () => {
    const { container } = render(
      <StrictMode>
        <UpdaterNotice />
      </StrictMode>,
    );
    await elapse(3999);
    expect(shell.calls).toHaveLength(0);
    expect(container.innerHTML).toBe("");
    await elapse(1);
    expect(shell.calls.map((c) => [c.command, c.args])).toEqual([[CHECK, {}]]);
    const aside = notice()!;
    expect(aside.tagName).toBe("ASIDE");
    expect([aside.getAttribute("role"), aside.getAttribute("aria-live")]).toEqual(["status", "polite"]);
    expect(copy()).toBe("Frissítések keresése…");
    expect(buttons()).toEqual([["updater-notice-close", "button", "Bezárás"]]);
    await act(() => shell.of(CHECK)[0]!.answer(null));
    await elapse(60000);
    expect(shell.calls).toHaveLength(1);
  });

  it("unmounting before the wait is over cancels the check", async () => {
    const view = render(<UpdaterNotice />);
    await elapse(3000);
    view.unmount();
    await elapse(5000);
    expect(shell.calls).toHaveLength(0);
  });

  it("drops an answer that arrives after unmounting", async () => {
    const view = await checking();
    view.unmount();
    await act(() => shell.of(CHECK)[0]!.fail(new Error("late")));
    expect(consoleError).not.toHaveBeenCalled();
    expect(notice()).toBeNull();
  });
});

describe("UpdaterNotice check results", () => {
  it("offers an update with its release notes, or the default line without them", async () => {
    await available();
    expect(document.querySelector(".updater-notice-icon svg")!.getAttribute("width")).toBe("17");
    expect(document.querySelector(".updater-notice-copy strong")!.textContent).toBe("Új Tavro-frissítés: 0.3.0");
    expect(document.querySelector(".updater-notice-copy > span")!.textContent).toBe("Gyorsabb lejátszás.");
    expect(buttons()).toEqual([
      ["updater-notice-action", "button", "Frissítés"],
      ["updater-notice-close", "button", "Később"],
    ]);
    expect(document.querySelector(".updater-notice-close svg")!.getAttribute("width")).toBe("15");
  });

  it.each([[""], [null], [undefined]])("shows the default line for release notes %j", async (body) => {
    await checking();
    await act(() => shell.of(CHECK)[0]!.answer({ version: "0.3.0", body, rid: 1 }));
    expect(document.querySelector(".updater-notice-copy > span")!.textContent).toBe("Új verzió érhető el.");
  });

  it("says it is up to date when nothing newer is offered, and the close button hides it", async () => {
    await checking();
    await act(() => shell.of(CHECK)[0]!.answer(null));
    expect(copy()).toBe("A Tavro naprakész.");
    expect(buttons()).toEqual([["updater-notice-close", "button", "Bezárás"]]);
    click(".updater-notice-close");
    expect(notice()).toBeNull();
  });

  it.each([
    ["a refusal of the bridge", (s: HeldShell) => s.of(CHECK)[0]!.refuse("update feed unreachable"), "update feed unreachable"],
    ["an Error", (s: HeldShell) => s.of(CHECK)[0]!.fail(new TypeError("Load failed")), "Load failed"],
    ["a value that is not an Error", (s: HeldShell) => s.of(CHECK)[0]!.fail({ toString: () => "bridge gone" }), "bridge gone"],
    ["a plain text", (s: HeldShell) => s.of(CHECK)[0]!.fail("offline"), "offline"],
  ])("shows the error state for %s", async (_, failWith, text) => {
    await checking();
    await act(() => failWith(shell));
    expect(document.querySelector(".updater-notice-copy strong")!.textContent).toBe("Nem sikerült ellenőrizni a frissítést.");
    expect(document.querySelector(".updater-notice-copy > span")!.textContent).toBe(text);
    expect(buttons()).toEqual([
      ["updater-notice-action", "button", "Újra"],
      ["updater-notice-close", "button", "Bezárás"],
    ]);
    expect(consoleError).toHaveBeenCalledTimes(1);
    expect(consoleError.mock.calls[0]![0]).toBe("Tavro update check failed:");
  });

  it("\"Újra\" checks again and clears the old error", async () => {
    await checking();
    await act(() => shell.of(CHECK)[0]!.refuse("boom"));
    click(".updater-notice-action");
    expect(shell.of(CHECK)).toHaveLength(2);
    expect(copy()).toBe("Frissítések keresése…");
    await act(() => shell.of(CHECK)[1]!.answer({ version: "0.3.1", body: "", rid: 2 }));
    expect(document.querySelector(".updater-notice-copy strong")!.textContent).toBe("Új Tavro-frissítés: 0.3.1");
  });

  it("closing while checking hides the notice only until the answer", async () => {
    await checking();
    click(".updater-notice-close");
    expect(notice()).toBeNull();
    await act(() => shell.of(CHECK)[0]!.answer(null));
    expect(copy()).toBe("A Tavro naprakész.");
  });

  it("closing an offer hides it for good", async () => {
    await available();
    click(".updater-notice-close");
    await elapse(60000);
    expect(notice()).toBeNull();
    expect(shell.calls).toHaveLength(1);
  });
});

describe("UpdaterNotice installation", () => {
  it("installs the offer through a progress channel, stays undismissable, then restarts", async () => {
    await available();
    click(".updater-notice-action");
    const install = shell.of(INSTALL);
    expect(install).toHaveLength(1);
    expect(Object.keys(install[0]!.args).sort()).toEqual(["onEvent", "rid"]);
    expect(install[0]!.args.rid).toBe(7);
    const channel = install[0]!.args.onEvent as number;
    expect(typeof window.__TAVRO__!.callbacks[channel]).toBe("function");
    expect(copy()).toBe("Frissítés letöltése és telepítése…");
    expect(buttons()).toEqual([]);

    act(() => {
      shell.dispatch(channel, { event: "Started", data: { contentLength: 1000 } });
      shell.dispatch(channel, { event: "Progress", data: { chunkLength: 1000 } });
      shell.dispatch(channel, { event: "Finished" });
      shell.dispatch(channel, null);
    });
    expect(copy()).toBe("Frissítés letöltése és telepítése…");
    expect(document.querySelector(".updater-notice-copy strong")).toBeNull();
    expect(shell.of(RESTART)).toHaveLength(0);

    await act(() => install[0]!.answer(null));
    expect(window.__TAVRO__!.callbacks[channel]).toBeUndefined();
    expect(shell.of(RESTART).map((c) => c.args)).toEqual([{}]);
    expect(copy()).toBe("Frissítés letöltése és telepítése…");
  });

  it.each([
    ["the installation", INSTALL, "update refused: the signature does not verify"],
    ["the restart", RESTART, "restart failed"],
  ])("a failure of %s shows the error state, and \"Újra\" checks rather than installs", async (_, failing, text) => {
    await available();
    click(".updater-notice-action");
    if (failing === RESTART) await act(() => shell.of(INSTALL)[0]!.answer(null));
    await act(() => shell.of(failing)[0]!.refuse(text));
    expect(window.__TAVRO__!.callbacks).toEqual({});
    expect(document.querySelector(".updater-notice-copy strong")!.textContent).toBe("Nem sikerült ellenőrizni a frissítést.");
    expect(document.querySelector(".updater-notice-copy > span")!.textContent).toBe(text);
    expect(consoleError.mock.calls.map((c) => c[0])).toEqual(["Tavro update installation failed:"]);
    click(".updater-notice-action");
    expect(shell.of(CHECK)).toHaveLength(2);
    expect(shell.of(INSTALL)).toHaveLength(1);
  });

  it("does not restart when the installation answers after unmounting", async () => {
    const view = await available();
    click(".updater-notice-action");
    view.unmount();
    await act(() => shell.of(INSTALL)[0]!.answer(null));
    expect(shell.of(RESTART)).toHaveLength(0);
    expect(window.__TAVRO__!.callbacks).toEqual({});
  });
});
