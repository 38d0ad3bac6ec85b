import { beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { makeSong } from "./test/fixtures";
import { Icon } from "./ui/Icon";

// A scripted stand-in for the client: the real client against the real
// backend runs in the browser tests; here the timing of answers is the point.
const fake = vi.hoisted(() => {
  type Listener = (event: string, session: unknown) => void;
  const state = {
    listeners: [] as Listener[],
    sessionAnswer: null as null | ((value: unknown) => void),
    libraryCalls: [] as { filter: string; resolve: (value: unknown) => void }[],
    // How the backend takes a sign-out: done, refused, or out of reach.
    signOutAnswer: "ok" as "ok" | "refused" | "unreachable",
    signOutScopes: [] as (string | undefined)[],
  };
  const auth = {
    getSession: () => new Promise((resolve) => (state.sessionAnswer = resolve)),
    onAuthStateChange: (listener: Listener) => {
      state.listeners.push(listener);
      return { data: { subscription: { unsubscribe: () => (state.listeners = state.listeners.filter((l) => l !== listener)) } } };
    },
    // Like the client, a local sign-out never asks the backend.
    signOut: async (options?: { scope?: string }) => {
      state.signOutScopes.push(options?.scope);
      if (options?.scope !== "local") {
        if (state.signOutAnswer === "refused") return { error: { message: "refused", status: 500 } };
        if (state.signOutAnswer === "unreachable") throw new TypeError("Failed to fetch");
      }
      state.listeners.forEach((l) => l("SIGNED_OUT", null));
      return { error: null };
    },
    signInWithPassword: async () => ({ error: null }),
    signUp: async () => ({ error: null }),
  };
  const from = (table: string) => {
    if (table !== "songs") throw new Error("unexpected table " + table);
    const builder = {
      select: () => builder,
      or: (filter: string) => {
        const query = { order: () => query, range: () => new Promise((resolve) => state.libraryCalls.push({ filter, resolve })) };
        return query;
      },
    };
    return builder;
  };
  return { state, client: { auth, from } };
});

vi.mock("./backend/supabase", () => ({ supabase: fake.client }));

import { App } from "./App";

const sessionOf = (email: string, username?: string) => ({ user: { email, user_metadata: username ? { username } : {} } });
const rowsOf = (...songs: ReturnType<typeof makeSong>[]) => songs.map(({ favorite: _f, ...row }) => row);

async function answerSession(session: unknown) {
  await act(async () => fake.state.sessionAnswer!({ data: { session }, error: null }));
}
async function answerLibrary(index: number, data: unknown, error: unknown = null) {
  await act(async () => fake.state.libraryCalls[index]!.resolve({ data, error }));
}
async function emitSession(session: unknown) {
  await act(async () => fake.state.listeners.forEach((l) => l("SIGNED_IN", session)));
}
const titles = () => [...document.querySelectorAll(".song-list .song-title")].map((el) => el.textContent);

beforeEach(() => {
  localStorage.clear();
  fake.state.listeners = [];
  fake.state.sessionAnswer = null;
  fake.state.libraryCalls = [];
  fake.state.signOutAnswer = "ok";
  fake.state.signOutScopes = [];
});
// jsdom has no media playback; the audio element itself is the player's concern.
HTMLMediaElement.prototype.pause = () => {};
HTMLMediaElement.prototype.play = () => Promise.resolve();

describe("App screens", () => {
  it("shows only the title bar until the session lookup answers, then the sign-in screen", async () => {
    const { container } = render(<App />);
    expect(container.querySelector(".titlebar")).not.toBeNull();
    expect(container.querySelector(".login-screen")).toBeNull();
    expect(container.querySelector(".app")).toBeNull();
    await answerSession(null);
    expect(container.querySelector(".login-screen")).not.toBeNull();
    expect(container.querySelector(".app")).toBeNull();
  });

  // No task may run between the answer and the screen it decides: the window would draw the
  // loading screen in between, a frame before the form or the layout.
  it.each([
    ["no session", null, ".login-screen"],
    ["a stored session", sessionOf("alex@users.test", "alex"), ".app"],
  ])("with %s, shows its screen in the task the session's answer arrives in", async (_case, session, screenClass) => {
    const { container } = render(<App />);
    fake.state.sessionAnswer!({ data: { session }, error: null });
    for (let i = 0; i < 10; i++) await Promise.resolve();
    expect(container.querySelector(screenClass)).not.toBeNull();
    await act(async () => {});
  });

  it("writes the canonical settings right after the first render", async () => {
    localStorage.setItem("zarvik_accent_color", "");
    localStorage.setItem("zarvik_docked_mode", "TRUE");
    render(<App />);
    expect(localStorage.getItem("zarvik_accent_color")).toBe("#7c5cff");
    expect(localStorage.getItem("zarvik_docked_mode")).toBe("false");
    expect(localStorage.getItem("zarvik_playlists")).toBe("[]");
    for (const key of ["zarvik_bg_image", "zarvik_bg_is_video", "zarvik_profile_name", "zarvik_profile_pic", "zarvik_favorites"]) {
      expect(localStorage.getItem(key)).toBeNull();
    }
  });

  it("renders with the default accent when the stored one is megabytes of text, and stores the default", async () => {
    localStorage.setItem("zarvik_accent_color", "#" + "f".repeat(2 * 1024 * 1024));
    const { container } = render(<App />);
    expect(localStorage.getItem("zarvik_accent_color")).toBe("#7c5cff");
    await answerSession(sessionOf("alex@users.test", "alex"));
    expect(container.querySelector<HTMLElement>(".app")!.style.getPropertyValue("--accent")).toBe("#7c5cff");
  });

  it("keeps a stored playlist with one bad id, dropping only that id, through the first write", async () => {
    const good = { id: "p-1", name: "Reggel", cover: "", songIds: [1, "b"] };
    localStorage.setItem(
      "zarvik_playlists",
      JSON.stringify([{ ...good, songIds: [1, { hand: "edited" }, "b", null] }, { id: "p-2", name: "Este", cover: "", songIds: [] }]),
    );
    render(<App />);
    expect(JSON.parse(localStorage.getItem("zarvik_playlists")!)).toEqual([good, { id: "p-2", name: "Este", cover: "", songIds: [] }]);
  });

  it("goes from a stored session straight to the full layout and loads the library", async () => {
    const { container } = render(<App />);
    await answerSession(sessionOf("alex@users.test", "Alex, Jr."));
    expect(container.querySelector(".login-screen")).toBeNull();
    const root = container.querySelector<HTMLElement>(".app")!;
    expect(root.className).toBe("app app-page-home");
    expect(root.style.getPropertyValue("--accent")).toBe("#7c5cff");
    expect(container.querySelector(".home-empty")).not.toBeNull();
    expect(fake.state.libraryCalls.map((c) => c.filter)).toEqual(['is_private.eq.false,uploaded_by.eq."Alex, Jr."']);
    expect(container.querySelector(".topbar-profile-name")!.textContent).toBe("Alex, Jr.");
    await answerLibrary(0, rowsOf(makeSong(1), makeSong(2)));
    expect(container.querySelector(".section-count")!.textContent).toBe("2 zeneszám");
    expect(container.querySelector(".player-bar")).not.toBeNull();
  });

  it("keeps the library when a load fails", async () => {
    const { container } = render(<App />);
    await answerSession(sessionOf("alex@users.test"));
    await answerLibrary(0, null, { message: "boom" });
    expect(container.querySelector(".section-count")!.textContent).toBe("0 zeneszám");
  });
});

describe("library answers", () => {
  it("drops an answer that arrives after sign-out, so the next account never sees it", async () => {
    render(<App />);
    await answerSession(sessionOf("alex@users.test"));
    fireEvent.click(screen.getByText("Zenék"));
    // Sign-out comes from the profile dialog; the client's change notice is what the page sees.
    await emitSession(null);
    await answerLibrary(0, rowsOf(makeSong(1, { title: "Alex private", is_private: true })));
    await emitSession(sessionOf("bob@users.test"));
    expect(titles()).toEqual([]);
    await answerLibrary(1, rowsOf(makeSong(5, { title: "Public" })));
    expect(titles()).toEqual(["Public"]);
  });

  it("drops an answer sent before the client ended the session, also when the same account comes back", async () => {
    render(<App />);
    await answerSession(sessionOf("alex@users.test"));
    fireEvent.click(screen.getByText("Zenék"));
    await emitSession(null);
    await emitSession(sessionOf("alex@users.test"));
    expect(fake.state.libraryCalls).toHaveLength(2);
    await answerLibrary(0, rowsOf(makeSong(1, { title: "Before the sign-out" })));
    expect(titles()).toEqual([]);
    await answerLibrary(1, rowsOf(makeSong(1, { title: "Fresh" })));
    expect(titles()).toEqual(["Fresh"]);
  });

  it("drops an earlier load's answer once a later load has answered", async () => {
    render(<App />);
    await answerSession(sessionOf("alex@users.test"));
    // A token refresh replaces the session object: a second load goes out.
    await emitSession(sessionOf("alex@users.test"));
    expect(fake.state.libraryCalls).toHaveLength(2);
    fireEvent.click(screen.getByText("Zenék"));
    await answerLibrary(1, rowsOf(makeSong(1, { title: "Fresh" })));
    await answerLibrary(0, rowsOf(makeSong(1, { title: "Stale" })));
    expect(titles()).toEqual(["Fresh"]);
  });
});

describe("the end of a session", () => {
  const iconMarkup = (name: string) => {
    const { container, unmount } = render(<Icon name={name} size={18} />);
    const markup = container.querySelector("svg")!.innerHTML;
    unmount();
    return markup;
  };
  async function signOutFromProfile() {
    fireEvent.click(document.querySelector(".topbar-profile-btn")!);
    await act(async () => fireEvent.click(document.querySelector(".profile-logout")!));
  }

  it.each([
    ["the client ends it on its own", async () => {
      fireEvent.click(document.querySelector(".topbar-profile-btn")!);
      await emitSession(null);
    }],
    ["the page signs out", signOutFromProfile],
    ["the backend refuses the sign-out", async () => {
      fake.state.signOutAnswer = "refused";
      await signOutFromProfile();
    }],
    ["the backend cannot be reached", async () => {
      fake.state.signOutAnswer = "unreachable";
      await signOutFromProfile();
    }],
  ])("when %s, the next account finds no library, dialog, current track or playback of the last, and the queue mapped onto its library", async (_, end) => {
    localStorage.setItem("zarvik_favorites", "[1,7]");
    const { container } = render(<App />);
    const $ = (selector: string) => container.querySelector(selector);
    await answerSession(sessionOf("alex@users.test"));
    await answerLibrary(0, rowsOf(makeSong(7, { title: "Alex titka", is_private: true }), makeSong(1, { title: "Közös" }), makeSong(2, { title: "Második" })));
    // Alex plays the favourites' queue [7, 1], from the second library position.
    fireEvent.click(screen.getByText("Kedvencek"));
    fireEvent.click(container.querySelectorAll(".song-list .song-title")[1]!);
    expect($(".player-bar .song-title")!.textContent).toBe("Közös");
    expect($(".player-bar .play-btn svg")!.innerHTML).toBe(iconMarkup("pause"));

    await end();
    expect($(".login-screen")).not.toBeNull();
    await emitSession(sessionOf("bob@users.test"));
    // Before Bob's own rows arrive, nothing of Alex's shows.
    expect(container.textContent).not.toContain("Alex titka");
    expect($(".profile-logout")).toBeNull();
    expect($(".player-bar")!.textContent).toBe("Nincs zene lejátszás alatt");
    await answerLibrary(1, rowsOf(makeSong(1, { title: "Közös" }), makeSong(2, { title: "Második" }), makeSong(3, { title: "Harmadik" })));
    expect($(".player-bar .song-title")!.textContent).toBe("Közös");
    expect($(".player-bar .play-btn svg")!.innerHTML).toBe(iconMarkup("play"));
    // The kept queue, mapped onto Bob's library, is Közös alone: the next track is Közös again.
    expect($(".next-card .next-title")!.textContent).toBe("Közös");
  });

  it("a refused sign-out still ends the session here, through a local sign-out", async () => {
    fake.state.signOutAnswer = "refused";
    const { container } = render(<App />);
    await answerSession(sessionOf("alex@users.test"));
    await signOutFromProfile();
    expect(fake.state.signOutScopes).toEqual([undefined, "local"]);
    expect(container.querySelector(".login-screen")).not.toBeNull();
  });
});

describe("views", () => {
  async function signedInWith(...songs: ReturnType<typeof makeSong>[]) {
    const view = render(<App />);
    await answerSession(sessionOf("alex@users.test"));
    await answerLibrary(0, rowsOf(...songs));
    return view;
  }

  it("keeps the search across views and shows it in the box", async () => {
    await signedInWith(makeSong(1, { title: "Alma" }), makeSong(2, { title: "Körte", favorite: true }));
    fireEvent.click(screen.getByText("Zenék"));
    fireEvent.change(document.querySelector(".search-input")!, { target: { value: "alm" } });
    expect(titles()).toEqual(["Alma"]);
    fireEvent.click(screen.getByText("Felfedezés"));
    expect(document.querySelector(".search-input")).toBeNull();
    fireEvent.click(screen.getByText("Zenék"));
    expect(document.querySelector<HTMLInputElement>(".search-input")!.value).toBe("alm");
    expect(titles()).toEqual(["Alma"]);
  });

  it("toggles favourites into storage in library order and out of the favourites view", async () => {
    const { container } = await signedInWith(makeSong(1), makeSong(2), makeSong(3));
    fireEvent.click(screen.getByText("Zenék"));
    const hearts = () => [...container.querySelectorAll(".fav-btn")];
    fireEvent.click(hearts()[2]!);
    fireEvent.click(hearts()[0]!);
    expect(localStorage.getItem("zarvik_favorites")).toBe("[1,3]");
    fireEvent.click(screen.getByText("Kedvencek"));
    expect(titles()).toEqual(["Title 1", "Title 3"]);
    expect([...container.querySelectorAll(".song-index")].map((el) => el.textContent)).toEqual(["1", "3"]);
    fireEvent.click(hearts()[0]!);
    expect(titles()).toEqual(["Title 3"]);
    fireEvent.click(hearts()[0]!);
    expect(container.querySelector(".song-list > p")!.textContent).toBe("Még nincs kedvenc zenéd.");
    expect(localStorage.getItem("zarvik_favorites")).toBe("[]");
  });

  it("keeps a heart clicked while the library reloads, and the next click keeps it too", async () => {
    const { container } = await signedInWith(makeSong(1), makeSong(2), makeSong(3));
    fireEvent.click(screen.getByText("Zenék"));
    const hearts = () => [...container.querySelectorAll(".fav-btn")];
    // A token refresh replaces the session: a reload goes out.
    await emitSession(sessionOf("alex@users.test"));
    fireEvent.click(hearts()[0]!);
    await answerLibrary(1, rowsOf(makeSong(1), makeSong(2), makeSong(3)));
    expect(hearts().map((h) => h.textContent)).toEqual(["♥", "♡", "♡"]);
    fireEvent.click(hearts()[2]!);
    expect(localStorage.getItem("zarvik_favorites")).toBe("[1,3]");
  });

  it("merges the stored favourites at load", async () => {
    localStorage.setItem("zarvik_favorites", '[2,"1",99]');
    await signedInWith(makeSong(1), makeSong(2));
    fireEvent.click(screen.getByText("Kedvencek"));
    expect(titles()).toEqual(["Title 2"]);
  });

  it("switches views through the sidebar and the new-playlist button", async () => {
    const { container } = await signedInWith(makeSong(1));
    const h1 = () => container.querySelector(".top-bar-title h1")!.textContent;
    fireEvent.click(container.querySelector(".sidebar-add-playlist")!);
    expect(container.querySelector(".app")!.className).toBe("app app-page-playlists");
    expect(h1()).toBe("Playlists");
    const stored = JSON.parse(localStorage.getItem("zarvik_playlists")!);
    expect(stored).toHaveLength(1);
    expect(stored[0].id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(stored[0]).toMatchObject({ name: "Playlist", cover: "", songIds: [] });
    fireEvent.click(container.querySelector(".sidebar-playlist-item")!);
    expect(h1()).toBe("");
    fireEvent.click(screen.getByText("← Vissza"));
    expect(h1()).toBe("Playlists");
    fireEvent.click(screen.getByText("Felfedezés"));
    fireEvent.click(screen.getByText(/Összes megtekintése/));
    expect(h1()).toBe("Zenék");
  });

  it("comes back to the same view after signing out and in again", async () => {
    const { container } = await signedInWith(makeSong(1));
    fireEvent.click(screen.getByText("Kedvencek"));
    await emitSession(null);
    expect(container.querySelector(".login-screen")).not.toBeNull();
    await emitSession(sessionOf("bob@users.test"));
    expect(container.querySelector(".app")!.className).toBe("app app-page-favorites");
  });

  it("hides the player bar and the docked class in docked mode without a current song", async () => {
    localStorage.setItem("zarvik_docked_mode", "true");
    const view = render(<App />);
    await answerSession(sessionOf("alex@users.test"));
    expect(view.container.querySelector(".app")!.className).toBe("app app-page-home");
    expect(view.container.querySelector(".player-bar")).toBeNull();
  });
});
