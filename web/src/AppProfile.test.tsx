// The profile dialog, the background layers and docked mode as the page root
// wires them: storage, the top bar, the backdrop and the player surfaces.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, waitFor } from "@testing-library/react";
import { makeSong } from "./test/fixtures";
import { LOCAL_FILE_BASE, startLoopbackShell, type LoopbackShell } from "../tests/bridge/index.mjs";
import { cssUrl } from "./ui/cssUrl";

// A scripted stand-in for the client, as in App.test.tsx; the browser test
// runs the real client against the real backend.
const fake = await vi.hoisted(async () => (await import("./test/signedInClient")).signedInClient("anna@users.test", "anna"));
vi.mock("./backend/supabase", () => ({ supabase: fake.client }));

import { App } from "./App";

const rowsOf = (...songs: ReturnType<typeof makeSong>[]) => songs.map(({ favorite: _f, ...row }) => row);
const fileUrl = (path: string) => LOCAL_FILE_BASE + encodeURIComponent(path);

HTMLMediaElement.prototype.pause = () => {};
HTMLMediaElement.prototype.play = () => Promise.resolve();

let bridge: LoopbackShell;
beforeEach(async () => {
  localStorage.clear();
  fake.state.listeners = [];
  fake.state.signOuts = 0;
  fake.state.rows = [];
  bridge = await startLoopbackShell();
  bridge.install();
});
afterEach(() => bridge.close());

async function signedIn(...songs: ReturnType<typeof makeSong>[]) {
  fake.state.rows = rowsOf(...songs);
  const view = render(<App />);
  await waitFor(() => expect(view.container.querySelector(".app")).not.toBeNull());
  if (songs.length > 0) await waitFor(() => expect(view.container.querySelector(".player-bar .song-title, .docked-player")).not.toBeNull());
  const q = <T extends Element = HTMLElement>(sel: string) => view.container.querySelector(sel) as T | null;
  const openProfile = () => fireEvent.click(q(".topbar-profile-btn")!);
  const buttonByText = (text: string) => [...view.container.querySelectorAll("button")].find((b) => b.textContent === text)!;
  return { ...view, q, openProfile, buttonByText };
}

const dialogCalls = () => bridge.calls.filter((c) => c.command === "plugin:dialog|open").length;

async function pickWith(path: string | null, click: () => void) {
  const before = dialogCalls();
  bridge.answer("plugin:dialog|open", path);
  click();
  await waitFor(() => expect(dialogCalls()).toBe(before + 1));
  // let the answer reach the page
  await act(() => new Promise((r) => setTimeout(r, 30)));
}

describe("profile name and picture", () => {
  it("picking a picture without a profile name stores the picture only; the user name keeps showing", async () => {
    const { q, openProfile } = await signedIn();
    openProfile();
    await pickWith("/home/anna/me.png", () => fireEvent.click(q(".profile-pic-wrap")!));
    expect(localStorage.getItem("zarvik_profile_pic")).toBe(fileUrl("/home/anna/me.png"));
    expect(localStorage.getItem("zarvik_profile_name") ?? "").toBe("");
    expect(q(".topbar-profile-avatar img")!.getAttribute("src")).toBe(fileUrl("/home/anna/me.png"));
    expect(q(".topbar-profile-name")!.textContent).toBe("anna");
    expect(q("img.profile-pic")!.getAttribute("src")).toBe(fileUrl("/home/anna/me.png"));

    // Another account on this machine: its own user name, the same picture.
    await act(async () => fake.state.listeners.forEach((l) => l("SIGNED_IN", { user: { email: "bob@users.test", user_metadata: {} } })));
    expect(q(".topbar-profile-name")!.textContent).toBe("bob");
    expect(q(".topbar-profile-avatar img")!.getAttribute("src")).toBe(fileUrl("/home/anna/me.png"));
  });

  it("a cancelled pick changes nothing", async () => {
    const { q, openProfile } = await signedIn();
    openProfile();
    await pickWith(null, () => fireEvent.click(q(".profile-pic-actions .btn")!));
    expect(localStorage.getItem("zarvik_profile_pic")).toBeNull();
    expect(localStorage.getItem("zarvik_profile_name")).toBeNull();
    expect(q(".profile-pic-placeholder")!.textContent).toBe("A");
  });

  it("saving the name editor unchanged stores the user name as the profile name", async () => {
    const { q, openProfile, buttonByText } = await signedIn();
    openProfile();
    fireEvent.click(buttonByText("✎"));
    fireEvent.keyDown(q(".profile-name-input")!, { key: "Enter" });
    expect(localStorage.getItem("zarvik_profile_name")).toBe("anna");
    expect(localStorage.getItem("zarvik_profile_pic")).toBeNull();
    await act(async () => fake.state.listeners.forEach((l) => l("SIGNED_IN", { user: { email: "bob@users.test", user_metadata: {} } })));
    expect(q(".topbar-profile-name")!.textContent).toBe("anna");
  });

  it("a new name shows everywhere at once and keeps the picture; removing the picture brings back the initial", async () => {
    localStorage.setItem("zarvik_profile_pic", fileUrl("/p.png"));
    const { q, openProfile, buttonByText } = await signedIn();
    openProfile();
    fireEvent.click(buttonByText("✎"));
    fireEvent.change(q(".profile-name-input")!, { target: { value: " zsófi " } });
    fireEvent.blur(q(".profile-name-input")!);
    expect(q(".topbar-profile-name")!.textContent).toBe("zsófi");
    expect(q(".profile-name")!.textContent).toBe("zsófi");
    expect(q(".profile-email")!.textContent).toBe("anna");
    expect(localStorage.getItem("zarvik_profile_name")).toBe("zsófi");
    expect(localStorage.getItem("zarvik_profile_pic")).toBe(fileUrl("/p.png"));

    fireEvent.click(buttonByText("✕ Kép törlése"));
    expect(localStorage.getItem("zarvik_profile_pic")).toBeNull();
    expect(localStorage.getItem("zarvik_profile_name")).toBe("zsófi");
    expect(q(".profile-pic-placeholder")!.textContent).toBe("Z");
    expect(q(".topbar-profile-avatar")!.textContent).toBe("Z");
  });

  it("each opening starts with the editor hidden", async () => {
    const { q, openProfile, buttonByText } = await signedIn();
    openProfile();
    fireEvent.click(buttonByText("✎"));
    fireEvent.click(buttonByText("Bezárás"));
    expect(q(".profile-modal")).toBeNull();
    openProfile();
    expect(q(".profile-name-input")).toBeNull();
    expect(q(".profile-name")!.textContent).toBe("anna");
  });
});

describe("accent colour", () => {
  it("follows every input event on the page and in storage", async () => {
    const { q, openProfile } = await signedIn();
    openProfile();
    const input = q<HTMLInputElement>(".skin-picker input")!;
    fireEvent.input(input, { target: { value: "#12ab34" } });
    expect(q(".app")!.style.getPropertyValue("--accent")).toBe("#12ab34");
    expect(localStorage.getItem("zarvik_accent_color")).toBe("#12ab34");
    expect(q(".profile-pic-placeholder")!.style.background).toBe("rgb(18, 171, 52)");
    // The avatar takes it from the root's --accent.
    expect(q(".topbar-profile-avatar")!.style.background).toBe("var(--accent)");
  });
});

describe("background", () => {
  const cover = "http://127.0.0.1:5/covers/1.png";

  it.each([
    ["an MP4 in capitals is a video", "/home/anna/Vids/INTRO.MP4", true],
    ["a GIF is an image", "/home/anna/anim.gif", false],
    ["a dot only in a folder name is an image", "/home/anna/my.mov/backdrop", false],
  ])("%s", async (_name, path, video) => {
    const { q, openProfile, buttonByText } = await signedIn(makeSong(1, { cover_url: cover }));
    openProfile();
    await pickWith(path, () => fireEvent.click(buttonByText("🖼️ Kiválasztás")));
    expect(localStorage.getItem("zarvik_bg_image")).toBe(fileUrl(path));
    expect(localStorage.getItem("zarvik_bg_is_video")).toBe(String(video));
    const first = q(".main-content")!.firstElementChild as HTMLElement;
    expect(first.nextElementSibling!.className).toBe("bg-overlay");
    if (video) {
      expect(first.tagName).toBe("VIDEO");
      expect(first.getAttribute("src")).toBe(fileUrl(path));
    } else {
      expect(first.className).toBe("bg-layer");
      expect(first.style.backgroundImage).toBe(cssUrl(fileUrl(path)));
    }
    expect(bridge.calls.find((c) => c.command === "plugin:dialog|open")!.args).toEqual({
      options: { multiple: false, filters: [{ name: "Háttér", extensions: ["png", "jpg", "jpeg", "webp", "gif", "mp4", "webm", "mov"] }] },
    });
  });

  it("removal deletes the stored image and brings back the track's cover, or none", async () => {
    localStorage.setItem("zarvik_bg_image", fileUrl("/v.webm"));
    localStorage.setItem("zarvik_bg_is_video", "true");
    const { q, openProfile, buttonByText, container } = await signedIn(makeSong(1, { cover_url: cover }), makeSong(2));
    expect(q(".main-content > video.bg-layer.bg-video")).not.toBeNull();
    openProfile();
    fireEvent.click(q("button[title='Háttér eltávolítása']")!);
    expect(localStorage.getItem("zarvik_bg_image")).toBeNull();
    expect(q("button[title='Háttér eltávolítása']")).toBeNull();
    const layer = () => q(".main-content > .bg-layer")!;
    expect(layer().tagName).toBe("DIV");
    expect(layer().style.backgroundImage).toBe(cssUrl(cover));
    fireEvent.click(buttonByText("Bezárás"));
    fireEvent.click(container.querySelector(".player-bar button[title='Következő']")!);
    expect(layer().style.backgroundImage).toBe("");
  });
});

describe("docked mode", () => {
  it("each switch click inverts the mode and stores it; the docked player replaces the bar and keeps the element", async () => {
    const { q, openProfile } = await signedIn(makeSong(1), makeSong(2, { title: "Kettő" }));
    const audio = q("audio");
    expect(audio).not.toBeNull();
    openProfile();
    const sw = q(".shop-switch")!;
    fireEvent.click(sw);
    expect(localStorage.getItem("zarvik_docked_mode")).toBe("true");
    expect(sw.className).toBe("shop-switch on");
    expect(q(".app")!.className).toBe("app app-page-home app-docked");
    expect(q(".player-bar")).toBeNull();
    expect(q(".app-body > .docked-player")).not.toBeNull();
    expect(q("audio")).toBe(audio);
    fireEvent.click(sw);
    expect(localStorage.getItem("zarvik_docked_mode")).toBe("false");
    expect(q(".docked-player")).toBeNull();
    expect(q(".player-bar")).not.toBeNull();
    fireEvent.click(sw);
    expect(localStorage.getItem("zarvik_docked_mode")).toBe("true");

    // The docked player's close button turns it off and stores that too.
    fireEvent.click(q(".docked-player-close")!);
    expect(localStorage.getItem("zarvik_docked_mode")).toBe("false");
    expect(q(".player-bar .song-title")!.textContent).toBe("Title 1");
    expect(q("audio")).toBe(audio);
  });

  it("the UP NEXT card plays the next track; the sidebar card shows in both modes", async () => {
    localStorage.setItem("zarvik_docked_mode", "true");
    const { q } = await signedIn(makeSong(1), makeSong(2, { title: "Kettő" }), makeSong(3, { title: "Három" }));
    expect(q(".sidebar-wrap > .next-card .next-title")!.textContent).toBe("Kettő");
    expect(q(".docked-next .song-title")!.textContent).toBe("Kettő");
    fireEvent.click(q(".docked-next")!);
    expect(q(".docked-player-title")!.textContent).toBe("Kettő");
    expect(q(".docked-player-play-btn")!.title).toBe("Szünet");
    expect(q(".next-card .next-title")!.textContent).toBe("Három");
    fireEvent.click(q(".docked-player-close")!);
    expect(q(".next-card .next-title")!.textContent).toBe("Három");
  });

  it("with one track the docked player has no UP NEXT card while the sidebar card names that track", async () => {
    localStorage.setItem("zarvik_docked_mode", "true");
    const { q } = await signedIn(makeSong(1, { title: "Egyetlen" }));
    expect(q(".docked-player")).not.toBeNull();
    expect(q(".docked-next")).toBeNull();
    expect(q(".next-card .next-title")!.textContent).toBe("Egyetlen");
  });
});

describe("sign-out from the dialog", () => {
  it("signs out, closes the dialog, and the next account finds it closed with the settings kept", async () => {
    const { q, openProfile, container } = await signedIn(makeSong(1));
    openProfile();
    fireEvent.click(q(".shop-switch")!);
    fireEvent.input(q(".skin-picker input")!, { target: { value: "#aa0000" } });
    await act(async () => fireEvent.click(q(".profile-logout")!));
    expect(fake.state.signOuts).toBe(1);
    expect(container.querySelector(".login-screen")).not.toBeNull();
    await act(async () => fake.state.listeners.forEach((l) => l("SIGNED_IN", { user: { email: "bob@users.test", user_metadata: {} } })));
    await waitFor(() => expect(q(".docked-player")).not.toBeNull());
    expect(q(".profile-modal")).toBeNull();
    expect(q(".app")!.style.getPropertyValue("--accent")).toBe("#aa0000");
    expect(localStorage.getItem("zarvik_docked_mode")).toBe("true");
    expect(q(".topbar-profile-name")!.textContent).toBe("bob");
  });
});
