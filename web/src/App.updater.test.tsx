import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, render } from "@testing-library/react";
import { StrictMode } from "react";
import { installHeldShell, type HeldShell } from "../tests/bridge/index.mjs";

// The client only as far as the screens need it: when the session lookup
// answers and when the session changes is what these tests control.
const fake = vi.hoisted(() => {
  type Listener = (event: string, session: unknown) => void;
  const state = { listeners: [] as Listener[], sessionAnswers: [] as ((value: unknown) => void)[] };
  const auth = {
    getSession: () => new Promise((resolve) => state.sessionAnswers.push(resolve)),
    onAuthStateChange: (listener: Listener) => {
      state.listeners.push(listener);
      return { data: { subscription: { unsubscribe: () => (state.listeners = state.listeners.filter((l) => l !== listener)) } } };
    },
    signOut: async () => ({ error: null }),
    signInWithPassword: async () => ({ error: null }),
    signUp: async () => ({ error: null }),
  };
  const library = { select: () => library, or: () => {
    const query = { order: () => query, range: () => new Promise(() => {}) };
    return query;
  } };
  return { state, client: { auth, from: () => library } };
});
vi.mock("./backend/supabase", () => ({ supabase: fake.client }));

import { App } from "./App";

const CHECK = "plugin:updater|check";
const session = { user: { email: "alex@users.test", user_metadata: { username: "alex" } } };
let shell: HeldShell;

beforeEach(() => {
  localStorage.clear();
  fake.state.listeners = [];
  fake.state.sessionAnswers = [];
  vi.useFakeTimers();
  shell = installHeldShell([CHECK]);
});
afterEach(() => {
  vi.useRealTimers();
  shell.remove();
});
HTMLMediaElement.prototype.pause = () => {};
HTMLMediaElement.prototype.play = () => Promise.resolve();

const elapse = (ms: number) => act(async () => void vi.advanceTimersByTime(ms));
const answerSession = (value: unknown) =>
  act(async () => fake.state.sessionAnswers.forEach((answer) => answer({ data: { session: value }, error: null })));
const emitSession = (value: unknown) => act(async () => fake.state.listeners.forEach((l) => l("SIGNED_IN", value)));
const noticeText = () => document.querySelector(".updater-notice")?.textContent ?? null;
const renderApp = () =>
  render(
    <StrictMode>
      <App />
    </StrictMode>,
  );

describe("the update notice across screens", () => {
  it("a signed-out start keeps the loading screen's notice and its check on the sign-in screen", async () => {
    const { container } = renderApp();
    await elapse(4000);
    expect(shell.of(CHECK)).toHaveLength(1);
    expect(container.querySelector(".titlebar + .updater-notice")).not.toBeNull();
    await answerSession(null);
    expect(container.querySelector(".login-screen")).not.toBeNull();
    expect(noticeText()).toBe("Frissítések keresése…");
    await act(() => shell.of(CHECK)[0]!.answer(null));
    expect(noticeText()).toBe("A Tavro naprakész.");
    await elapse(60000);
    expect(shell.of(CHECK)).toHaveLength(1);
  });

  it("a signed-in start checks 4,000 ms after the full layout shows, not after start", async () => {
    const { container } = renderApp();
    await elapse(2500);
    await answerSession(session);
    expect(container.querySelector(".app > .titlebar")).not.toBeNull();
    await elapse(1500);
    expect(shell.of(CHECK)).toHaveLength(0);
    await elapse(2499);
    expect(shell.of(CHECK)).toHaveLength(0);
    await elapse(1);
    expect(shell.of(CHECK)).toHaveLength(1);
    expect(container.querySelector(".app > .titlebar + .updater-notice")).not.toBeNull();
  });

  it("entering and leaving the full layout each start a fresh notice with its own check", async () => {
    renderApp();
    await answerSession(null);
    await elapse(4000);
    await act(() => shell.of(CHECK)[0]!.answer(null));
    expect(noticeText()).toBe("A Tavro naprakész.");

    await emitSession(session);
    expect(document.querySelector(".app")).not.toBeNull();
    expect(noticeText()).toBeNull();
    await elapse(4000);
    expect(shell.of(CHECK)).toHaveLength(2);

    await emitSession(null);
    expect(document.querySelector(".login-screen")).not.toBeNull();
    expect(noticeText()).toBeNull();
    // The full layout's check answers after its notice is gone: nothing shows.
    await act(() => shell.of(CHECK)[1]!.answer({ version: "0.3.0", body: "", rid: 1 }));
    expect(noticeText()).toBeNull();
    await elapse(4000);
    expect(shell.of(CHECK)).toHaveLength(3);
    expect(noticeText()).toBe("Frissítések keresése…");
  });
});
