import { beforeEach, describe, expect, it, vi } from "vitest";
import { useState } from "react";
import { act, fireEvent, render, renderHook, screen } from "@testing-library/react";
import { makeSong } from "./test/fixtures";
import type { Playlist } from "./types";

// The client answers at once here; the real client against the real backend
// runs in the browser tests. The dialog is scripted so a late answer can be
// timed against other changes.
const fake = await vi.hoisted(async () => (await import("./test/signedInClient")).signedInClient("alex@users.test", "Alex"));
const dialog = vi.hoisted(() => ({ answers: [] as { resolve: (v: unknown) => void; reject: (e: unknown) => void }[] }));
vi.mock("./backend/supabase", () => ({ supabase: fake.client }));
vi.mock("./shell/bridge", async (original) => ({
  ...(await original<typeof import("./shell/bridge")>()),
  invoke: vi.fn((command: string) =>
    command === "plugin:dialog|open"
      ? new Promise((resolve, reject) => dialog.answers.push({ resolve, reject }))
      : Promise.reject(new Error("not in the shell")),
  ),
  convertFileSrc: (path: string) => "http://local.test/" + encodeURIComponent(path),
}));

import { App } from "./App";
import { invoke } from "./shell/bridge";
import { usePlaylistActions } from "./features/playlists/usePlaylistActions";

HTMLMediaElement.prototype.pause = () => {};
HTMLMediaElement.prototype.play = () => Promise.resolve();

const library = [makeSong(1), makeSong(2), makeSong(3)];
const rows = library.map(({ favorite: _f, ...row }) => row);

beforeEach(() => {
  localStorage.clear();
  fake.state.rows = rows;
  dialog.answers = [];
  vi.mocked(invoke).mockClear();
});

async function start(playlists: Playlist[] = []) {
  localStorage.setItem("zarvik_playlists", JSON.stringify(playlists));
  const view = render(<App />);
  await act(async () => {});
  await screen.findByText("Title 1", { selector: ".player-bar .song-title" });
  return view;
}

const $ = (selector: string) => document.querySelector<HTMLElement>(selector);
const $$ = (selector: string) => [...document.querySelectorAll<HTMLElement>(selector)];
const stored = (): Playlist[] => JSON.parse(localStorage.getItem("zarvik_playlists")!);
const h1 = () => $(".top-bar-title h1")!.textContent;
const cardNames = () => $$(".playlist-card .playlist-name").map((e) => e.textContent);
const rowTitles = () => $$(".song-list .song-title").map((e) => e.textContent);
const barTitle = () => $(".player-bar .song-title")!.textContent;
const nextTitle = () => $(".next-card .next-title")?.textContent;
const list = (id: string, songIds: Playlist["songIds"], name = id): Playlist => ({ id, name, cover: "", songIds });

describe("playlist grid in App", () => {
  it("creates from the sidebar and the top bar; both land last on the grid and in storage", async () => {
    await start();
    fireEvent.click($(".sidebar-add-playlist")!);
    expect(h1()).toBe("Playlists");
    fireEvent.click(screen.getByText("+ Add Playlist"));
    expect(cardNames()).toEqual(["Playlist", "Playlist"]);
    expect($(".app")!.className).toBe("app app-page-playlists");
    const [a, b] = stored();
    expect(a!.id).not.toBe(b!.id);
    expect($$(".playlist-card").length).toBe(2);
    expect($$(".sidebar-playlist-item").map((e) => e.textContent)).toEqual(["Playlist", "Playlist"]);
    expect($(".sidebar-playlist-item.active")).toBeNull();
    expect($(".sidebar-item.active")).toBeNull();
  });

  it("shows the empty grid with its hint and the add button", async () => {
    await start();
    fireEvent.click($(".sidebar-add-playlist")!);
    fireEvent.click($(".playlist-card [title='Playlist törlése']")!);
    expect($(".playlist-grid")!.textContent).toBe("Még nincs playlisted. Hozz létre egyet a + gombbal.");
    expect(screen.getByText("+ Add Playlist").style.background).toBe("var(--accent)");
    expect(stored()).toEqual([]);
  });

  it("opens a card, shows header and rows of the tracks the library holds, and goes back", async () => {
    await start([list("a", [3, "ghost", 1], "Reggel")]);
    fireEvent.click($(".sidebar-add-playlist")!);
    expect($$(".playlist-count").map((e) => e.textContent)).toEqual(["3 zene", "0 zene"]);
    fireEvent.click($(".playlist-card .playlist-name")!);
    expect(h1()).toBe("");
    expect($(".playlist-header-name-text")!.textContent).toBe("Reggel");
    expect(rowTitles()).toEqual(["Title 3", "Title 1"]);
    expect($(".sidebar-playlist-item.active")!.textContent).toBe("Reggel");
    expect($(".search-input")).toBeNull();
    fireEvent.click(screen.getByText("← Vissza"));
    expect(cardNames()).toEqual(["Reggel", "Playlist"]);
  });

  it("plays a card's playlist in its order; an empty one or one led by a missing track does nothing", async () => {
    await start([list("empty", []), list("ghostly", ["ghost", 2]), list("ok", [3, 1, "ghost", 2])]);
    fireEvent.click($(".sidebar-playlist-item")!);
    fireEvent.click(screen.getByText("← Vissza"));
    const play = (i: number) => fireEvent.click($$(".playlist-play-overlay")[i]!);
    play(0);
    play(1);
    expect(barTitle()).toBe("Title 1");
    expect(h1()).toBe("Playlists");
    play(2);
    expect(barTitle()).toBe("Title 3");
    expect(nextTitle()).toBe("Title 1");
    expect(h1()).toBe("Playlists");
    // Deleting the playing playlist leaves playback and its queue alone.
    fireEvent.click($$(".playlist-card [title='Playlist törlése']")[2]!);
    expect(cardNames()).toEqual(["empty", "ghostly"]);
    expect(barTitle()).toBe("Title 3");
    expect(nextTitle()).toBe("Title 1");
  });
});

describe("deletePlaylist", () => {
  it.each([
    ["the open one closes it", "a", null],
    ["another keeps the open one", "b", "a"],
  ])("deleting %s", (_, id, open) => {
    const { result } = renderHook(() => {
      const [playlists, setPlaylists] = useState([list("a", []), list("b", [])]);
      const [selected, setSelected] = useState<string | null>("a");
      return { playlists, selected, actions: usePlaylistActions(setPlaylists, setSelected) };
    });
    act(() => result.current.actions.deletePlaylist(id));
    expect(result.current.selected).toBe(open);
    expect(result.current.playlists.map((p) => p.id)).toEqual([id === "a" ? "b" : "a"]);
  });
});

describe("open playlist in App", () => {
  async function openFirst(playlists: Playlist[]) {
    const view = await start(playlists);
    fireEvent.click($(".sidebar-playlist-item")!);
    return view;
  }

  it("plays from a row with the whole id list as queue, also when the first id is missing", async () => {
    await openFirst([list("a", ["ghost", 2, 3])]);
    fireEvent.click($$(".song-row")[1]!);
    expect(barTitle()).toBe("Title 3");
    expect(nextTitle()).toBe("Title 2");
    expect($$(".song-row").map((r) => r.className)).toEqual(["song-row", "song-row active"]);
  });

  it("highlights the current track whichever queue it plays from", async () => {
    await openFirst([list("a", [2, 1])]);
    expect($$(".song-row").map((r) => r.className)).toEqual(["song-row", "song-row active"]);
  });

  it("the ✕ of a row removes the track from the playlist only; the running queue keeps it", async () => {
    await openFirst([list("a", [3, 1, 2])]);
    fireEvent.click($$(".row-play-btn")[0]!);
    fireEvent.click($$(".song-row .fav-btn")[1]!);
    expect(rowTitles()).toEqual(["Title 3", "Title 2"]);
    expect(stored()[0]!.songIds).toEqual([3, 2]);
    expect(nextTitle()).toBe("Title 1");
    fireEvent.click(screen.getByText("Zenék"));
    expect(rowTitles()).toEqual(["Title 1", "Title 2", "Title 3"]);
  });

  it("renames through the header and stores the trimmed name; a blank one is refused", async () => {
    await openFirst([list("a", [], "Reggel")]);
    fireEvent.click($(".playlist-header-name-box")!);
    fireEvent.change($(".playlist-header-name-input")!, { target: { value: "  Esti zenék " } });
    fireEvent.keyDown($(".playlist-header-name-input")!, { key: "Enter" });
    expect($(".playlist-header-name-text")!.textContent).toBe("Esti zenék");
    expect($(".sidebar-playlist-item")!.textContent).toBe("Esti zenék");
    expect(stored()[0]!.name).toBe("Esti zenék");
    fireEvent.click($(".playlist-header-name-box")!);
    fireEvent.change($(".playlist-header-name-input")!, { target: { value: "  " } });
    fireEvent.blur($(".playlist-header-name-input")!);
    expect(stored()[0]!.name).toBe("Esti zenék");
  });

  it("adds tracks through the dialog and closes it with Kész", async () => {
    await openFirst([list("a", [2])]);
    fireEvent.click(screen.getByText("+ Zene hozzáadása a listához"));
    const dialogRows = () => $$(".modal .song-row");
    fireEvent.click(dialogRows()[2]!);
    fireEvent.click(dialogRows()[0]!);
    fireEvent.click(dialogRows()[0]!);
    expect(stored()[0]!.songIds).toEqual([2, 3, 1]);
    fireEvent.click(screen.getByText("Kész"));
    expect($(".modal")).toBeNull();
    expect(rowTitles()).toEqual(["Title 2", "Title 3", "Title 1"]);
  });
});

describe("cover pick in App", () => {
  async function pickOnCard(index = 0) {
    fireEvent.click($$(".playlist-card [title='Borítókép módosítása']")[index]!);
    await act(async () => {});
    return dialog.answers.at(-1)!;
  }
  async function answer(pending: { resolve: (v: unknown) => void }, value: unknown) {
    await act(async () => pending.resolve(value));
  }

  it("asks for one image and stores the picked path's local-file URL", async () => {
    await start([list("a", [])]);
    fireEvent.click($(".sidebar-add-playlist")!);
    const pending = await pickOnCard();
    expect(vi.mocked(invoke).mock.calls.filter(([c]) => c === "plugin:dialog|open")).toEqual([
      ["plugin:dialog|open", { options: { multiple: false, filters: [{ name: "Images", extensions: ["png", "jpg", "jpeg", "webp", "gif"] }] } }],
    ]);
    // The click did not open the card.
    expect(h1()).toBe("Playlists");
    await answer(pending, "/home/alex/Képek/borító 1.png");
    expect(stored()[0]!.cover).toBe("http://local.test/%2Fhome%2Falex%2FK%C3%A9pek%2Fbor%C3%ADt%C3%B3%201.png");
    expect($(".playlist-card .playlist-cover img")!.getAttribute("src")).toBe(stored()[0]!.cover);
  });

  it.each([
    ["cancelled", (p: { resolve: (v: unknown) => void }) => p.resolve(null)],
    ["failed", (p: { reject: (e: unknown) => void }) => p.reject(new Error("no dialog"))],
    ["several paths", (p: { resolve: (v: unknown) => void }) => p.resolve(["/a.png", "/b.png"])],
  ])("a %s dialog changes nothing", async (_, settle) => {
    await start([list("a", [])]);
    fireEvent.click($(".sidebar-add-playlist")!);
    const pending = await pickOnCard();
    await act(async () => settle(pending));
    expect(stored()[0]!.cover).toBe("");
    expect($(".playlist-card .playlist-cover img")).toBeNull();
  });

  it("a late answer lands on the latest list: a rename meanwhile stays, a deleted playlist stays deleted", async () => {
    await start([list("a", [], "A"), list("b", [], "B")]);
    fireEvent.click($$(".sidebar-playlist-item")[0]!);
    fireEvent.click($(".playlist-header-cover")!);
    await act(async () => {});
    const forA = dialog.answers.at(-1)!;
    fireEvent.click($(".playlist-header-name-box")!);
    fireEvent.change($(".playlist-header-name-input")!, { target: { value: "A2" } });
    fireEvent.keyDown($(".playlist-header-name-input")!, { key: "Enter" });
    fireEvent.click(screen.getByText("← Vissza"));
    const forB = await pickOnCard(1);
    fireEvent.click($$(".playlist-card [title='Playlist törlése']")[1]!);
    await answer(forA, "/a.png");
    await answer(forB, "/b.png");
    expect(stored()).toEqual([{ id: "a", name: "A2", cover: "http://local.test/%2Fa.png", songIds: [] }]);
  });
});
