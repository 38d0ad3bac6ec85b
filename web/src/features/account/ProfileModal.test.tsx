import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, waitFor } from "@testing-library/react";
import { ProfileModal, type ProfileModalProps } from "./ProfileModal";
import { Icon } from "../../ui/Icon";
import { LOCAL_FILE_BASE, startLoopbackShell, type LoopbackShell } from "../../../tests/bridge/index.mjs";
import { clickOn, pressAndRelease } from "../../test/pointer";

function setup(over: Partial<ProfileModalProps> = {}) {
  const props: ProfileModalProps = {
    accentColor: "#7c5cff",
    onAccentColorChange: vi.fn(),
    onSelectBg: vi.fn(),
    bgImage: "",
    onClearBg: vi.fn(),
    username: "anna",
    profileName: "anna",
    profilePic: "",
    onUpdateProfile: vi.fn(),
    dockedMode: false,
    onToggleDockedMode: vi.fn(),
    onLogout: vi.fn(),
    onClose: vi.fn(),
    ...over,
  };
  const view = render(<ProfileModal {...props} />);
  const q = <T extends Element = HTMLElement>(sel: string) => view.container.querySelector(sel) as T | null;
  const button = (text: string) =>
    [...view.container.querySelectorAll("button")].find((b) => b.textContent === text || b.title === text) as HTMLButtonElement | undefined;
  return { props, view, q, button };
}

function iconMarkup(name: string): string {
  const { container, unmount } = render(<Icon name={name} />);
  const markup = container.querySelector("svg")!.innerHTML;
  unmount();
  return markup;
}

describe("ProfileModal on a first start", () => {
  it("shows the defaults: accent colour, the user name's initial, no removal buttons, switch off", () => {
    const { q, button } = setup();
    const color = q<HTMLInputElement>(".skin-picker input[type=color]")!;
    expect(color.value).toBe("#7c5cff");
    expect(color.title).toBe("Alkalmazás színének változtatása");
    const placeholder = q(".profile-pic-wrap .profile-pic.profile-pic-placeholder")!;
    expect(placeholder.textContent).toBe("A");
    expect(placeholder.style.background).toBe("rgb(124, 92, 255)");
    expect(q("img.profile-pic")).toBeNull();
    expect(button("✕ Kép törlése")).toBeUndefined();
    expect(button("Háttér eltávolítása")).toBeUndefined();
    const sw = q(".shop-switch")!;
    expect(sw.className).toBe("shop-switch");
    expect(sw.style.background).toBe("");
    expect(sw.querySelector(".shop-switch-thumb")).not.toBeNull();
  });

  it("without a profile name shows the user name twice", () => {
    const { q } = setup();
    expect(q(".profile-name")!.textContent).toBe("anna");
    expect(q(".profile-email")!.textContent).toBe("anna");
  });

  it("lays out the hero, the two sections and the close row", () => {
    const { q, view } = setup();
    const panel = q(".modal-overlay > .profile-modal")!;
    expect([...panel.children].map((c) => c.className)).toEqual(["profile-hero", "profile-section", "profile-section", "modal-actions"]);
    expect([...view.container.querySelectorAll(".profile-section-title")].map((t) => t.textContent)).toEqual(["🎨 Megjelenés", "⚙️ Fiók"]);
    expect([...view.container.querySelectorAll(".shop-item")].map((r) => [
      r.querySelector(".shop-item-title")!.textContent,
      r.querySelector(".shop-item-desc")!.textContent,
    ])).toEqual([
      ["Szín választás", "Az alkalmazás kiemelő színének megváltoztatása."],
      ["Háttér", "Egyéni háttérkép vagy videó beállítása a fő nézethez."],
      ["Kompakt lejátszó mód", "Jobb oldali panelként jelenik meg a lejátszó a zenelista mellett."],
    ]);
    const wrap = q(".profile-pic-wrap")!;
    expect(wrap.title).toBe("Profilkép módosítása");
    expect(wrap.querySelector(".profile-pic-overlay svg")!.innerHTML).toBe(iconMarkup("camera"));
    expect(wrap.querySelector(".profile-pic-overlay svg")!.getAttribute("width")).toBe("20");
    const logout = q(".btn.profile-logout")!;
    expect(logout.textContent).toBe(" Kijelentkezés");
    expect(logout.querySelector("svg")!.innerHTML).toBe(iconMarkup("logout"));
    expect(logout.querySelector("svg")!.getAttribute("width")).toBe("15");
    expect(q(".modal-actions > .btn")!.textContent).toBe("Bezárás");
  });

  it.each([
    ["", "?"],
    ["éva", "É"],
  ])("the placeholder for %j shows %s", (profileName, initial) => {
    expect(setup({ profileName, username: "" }).q(".profile-pic-placeholder")!.textContent).toBe(initial);
  });
});

describe("the name editor", () => {
  function openEditor(over: Partial<ProfileModalProps> = {}) {
    const s = setup({ profileName: "Anna Nagy", profilePic: "http://127.0.0.1:9/local/p.png", ...over });
    fireEvent.click(s.button("✎")!);
    const input = s.q<HTMLInputElement>(".profile-name-input")!;
    return { ...s, input };
  }

  it("opens on the edit button with the shown name, focused", () => {
    const { input, q, button } = openEditor();
    expect(button("Név módosítása")).toBeUndefined();
    expect(q(".profile-name")).toBeNull();
    expect(input.value).toBe("Anna Nagy");
    expect(document.activeElement).toBe(input);
  });

  it.each([
    ["Enter", (input: HTMLInputElement) => fireEvent.keyDown(input, { key: "Enter" })],
    ["loss of focus", (input: HTMLInputElement) => fireEvent.blur(input)],
  ])("%s saves the trimmed draft with the current picture, once", (_name, finish) => {
    const { input, props, q } = openEditor();
    fireEvent.change(input, { target: { value: "  Panni  " } });
    finish(input);
    fireEvent.blur(input);
    expect(props.onUpdateProfile).toHaveBeenCalledTimes(1);
    expect(props.onUpdateProfile).toHaveBeenCalledWith("Panni", "http://127.0.0.1:9/local/p.png");
    expect(q(".profile-name-input")).toBeNull();
  });

  it("Escape closes without saving and shows the former name; a blur after it saves nothing", () => {
    const { input, props, q, button } = openEditor();
    fireEvent.change(input, { target: { value: "Más" } });
    fireEvent.keyDown(input, { key: "Escape" });
    fireEvent.blur(input);
    expect(props.onUpdateProfile).not.toHaveBeenCalled();
    expect(q(".profile-name")!.textContent).toBe("Anna Nagy");
    fireEvent.click(button("✎")!);
    expect(q<HTMLInputElement>(".profile-name-input")!.value).toBe("Anna Nagy");
  });

  it.each(["", "   "])("a blank save (%j) closes the editor and changes nothing", (blank) => {
    const { input, props, q } = openEditor();
    fireEvent.change(input, { target: { value: blank } });
    fireEvent.keyDown(input, { key: "Enter" });
    expect(props.onUpdateProfile).not.toHaveBeenCalled();
    expect(q(".profile-name")!.textContent).toBe("Anna Nagy");
  });

  it("saving the shown user name unchanged hands it on as the profile name", () => {
    const { input, props } = openEditor({ profileName: "anna", profilePic: "" });
    fireEvent.keyDown(input, { key: "Enter" });
    expect(props.onUpdateProfile).toHaveBeenCalledWith("anna", "");
  });
});

describe("settings rows", () => {
  it("the colour input reports every input event", () => {
    const { q, props } = setup();
    const color = q<HTMLInputElement>(".skin-picker input")!;
    fireEvent.input(color, { target: { value: "#112233" } });
    fireEvent.input(color, { target: { value: "#445566" } });
    expect(props.onAccentColorChange).toHaveBeenNthCalledWith(1, "#112233");
    expect(props.onAccentColorChange).toHaveBeenNthCalledWith(2, "#445566");
  });

  it("the background buttons choose and, while one is set, remove", () => {
    const { button, props } = setup({ bgImage: "http://127.0.0.1:9/local/bg.png" });
    fireEvent.click(button("🖼️ Kiválasztás")!);
    expect(props.onSelectBg).toHaveBeenCalledTimes(1);
    const remove = button("Háttér eltávolítása")!;
    expect(remove.textContent).toBe("✕");
    fireEvent.click(remove);
    expect(props.onClearBg).toHaveBeenCalledTimes(1);
  });

  it("the switch shows ' on' with the accent while docked, and each click toggles", () => {
    const { q, props, view } = setup({ dockedMode: true, accentColor: "#00ff00" });
    const sw = q(".shop-switch")!;
    expect(sw.className).toBe("shop-switch on");
    expect(sw.style.background).toBe("rgb(0, 255, 0)");
    fireEvent.click(sw);
    fireEvent.click(sw.querySelector(".shop-switch-thumb")!);
    expect(props.onToggleDockedMode).toHaveBeenCalledTimes(2);
    view.rerender(<ProfileModal {...props} dockedMode={false} />);
    expect(sw.className).toBe("shop-switch");
  });

  it.each([
    ["pressed in the panel and released on the overlay", ".profile-email", ".modal-overlay"],
    ["pressed on the overlay and released in the panel", ".modal-overlay", ".shop-item-desc"],
  ])("stays open when %s", (_, down, up) => {
    const { q, props } = setup();
    pressAndRelease(q(down)!, q(up)!);
    expect(props.onClose).not.toHaveBeenCalled();
  });

  it("closes from the overlay and the close button, not from a click on the panel", () => {
    const { q, button, props } = setup();
    fireEvent.click(q(".profile-modal")!);
    fireEvent.click(q(".shop-item-desc")!);
    expect(props.onClose).not.toHaveBeenCalled();
    clickOn(q(".modal-overlay")!);
    fireEvent.click(button("Bezárás")!);
    expect(props.onClose).toHaveBeenCalledTimes(2);
  });

  it("the sign-out button signs out", () => {
    const { q, props } = setup();
    fireEvent.click(q(".profile-logout")!);
    expect(props.onLogout).toHaveBeenCalledTimes(1);
    expect(props.onClose).not.toHaveBeenCalled();
  });
});

describe("the picture", () => {
  let bridge: LoopbackShell;
  beforeEach(async () => {
    bridge = await startLoopbackShell();
    bridge.install();
  });
  afterEach(() => bridge.close());

  it.each([
    ["the round picture", ".profile-pic-wrap"],
    ["the choose button", ".profile-pic-actions .btn"],
  ])("%s picks one and changes the picture alone", async (_name, target) => {
    bridge.answer("plugin:dialog|open", "/home/anna/Képek/én.png");
    const { q, props } = setup();
    fireEvent.click(q(target)!);
    await waitFor(() => expect(props.onUpdateProfile).toHaveBeenCalledTimes(1));
    expect(props.onUpdateProfile).toHaveBeenCalledWith(null, LOCAL_FILE_BASE + encodeURIComponent("/home/anna/Képek/én.png"));
    expect(bridge.calls.map((c) => c.command)).toEqual(["plugin:dialog|open"]);
  });

  it("a cancelled or refused dialog changes nothing", async () => {
    const { q, props } = setup();
    fireEvent.click(q(".profile-pic-wrap")!);
    await waitFor(() => expect(bridge.calls).toHaveLength(1));
    bridge.answer("plugin:dialog|open", new Error("denied"));
    fireEvent.click(q(".profile-pic-wrap")!);
    await waitFor(() => expect(bridge.calls).toHaveLength(2));
    await act(() => new Promise((r) => setTimeout(r, 50)));
    expect(props.onUpdateProfile).not.toHaveBeenCalled();
  });

  it("shows a set picture and removes it, picture alone", () => {
    const pic = LOCAL_FILE_BASE + "%2Fp.png";
    const { q, props } = setup({ profilePic: pic });
    const img = q<HTMLImageElement>("img.profile-pic")!;
    expect([img.getAttribute("src"), img.getAttribute("alt")]).toEqual([pic, ""]);
    expect(q(".profile-pic-placeholder")).toBeNull();
    const remove = [...q(".profile-pic-actions")!.querySelectorAll("button")].map((b) => b.textContent);
    expect(remove).toEqual(["📷 Kép választása", "✕ Kép törlése"]);
    fireEvent.click(q(".profile-pic-actions button:nth-child(2)")!);
    expect(props.onUpdateProfile).toHaveBeenCalledWith(null, "");
  });
});
