import { describe, expect, it, vi } from "vitest";
import { fireEvent, render } from "@testing-library/react";
import { TopBar, type TopBarProps } from "./TopBar";

function setup(overrides: Partial<TopBarProps> = {}) {
  const props: TopBarProps = {
    activeView: "home",
    selectedPlaylistId: null,
    searchQuery: "",
    onSearchChange: vi.fn(),
    displayName: "alex",
    profilePic: "",
    onOpenProfile: vi.fn(),
    onAddSong: vi.fn(),
    onAddPlaylist: vi.fn(),
    onClosePlaylist: vi.fn(),
    onAddToPlaylist: vi.fn(),
    ...overrides,
  };
  return { props, ...render(<TopBar {...props} />) };
}

const buttons = (container: HTMLElement) =>
  [...container.querySelectorAll(".top-bar-actions > button:not(.topbar-profile-btn)")].map((b) => `${b.className}|${b.textContent}`);

describe("TopBar", () => {
  it.each([
    ["home", null, "Kezdőlap", false, ["btn btn-primary|+ Zene hozzáadása"]],
    ["songs", null, "Zenék", true, ["btn btn-primary|+ Zene hozzáadása"]],
    ["favorites", null, "Kedvencek", true, ["btn btn-primary|+ Zene hozzáadása"]],
    ["playlists", null, "Playlists", false, ["btn btn-primary|+ Add Playlist"]],
    ["playlists", "p1", "", false, ["btn|← Vissza", "btn btn-primary|+ Zene hozzáadása a listához"]],
  ] as const)("%s (playlist %s)", (view, playlist, title, searchable, expected) => {
    const { container } = setup({ activeView: view, selectedPlaylistId: playlist });
    expect(container.querySelector(".top-bar-title > h1")!.textContent).toBe(title);
    expect(container.querySelector(".search-input") !== null).toBe(searchable);
    expect(container.querySelector(".search-placeholder") !== null).toBe(!searchable);
    expect(buttons(container)).toEqual(expected);
    // The root's --accent colours them (the browser specs check the colour drawn).
    for (const primary of container.querySelectorAll<HTMLElement>(".top-bar-actions .btn-primary")) {
      expect(primary.style.background).toBe("var(--accent)");
    }
  });

  it("replaces the query on every keystroke and clears it", () => {
    const { container, props, rerender } = setup({ activeView: "songs" });
    const input = container.querySelector<HTMLInputElement>(".search-input")!;
    expect(input.placeholder).toBe("Keresés cím vagy előadó szerint...");
    expect(container.querySelector(".search-clear-btn")).toBeNull();
    fireEvent.change(input, { target: { value: "ab" } });
    expect(props.onSearchChange).toHaveBeenLastCalledWith("ab");
    rerender(<TopBar {...props} searchQuery="ab" />);
    const clear = container.querySelector(".search-clear-btn")!;
    expect(clear.getAttribute("title")).toBe("Keresés törlése");
    expect(clear.textContent).toBe("✕");
    fireEvent.click(clear);
    expect(props.onSearchChange).toHaveBeenLastCalledWith("");
  });

  it.each([
    ["", "", "?", ""],
    ["alex", "", "A", "alex"],
    ["ádám", "", "Á", "ádám"],
    ["x", "file:///pic.png", null, "x"],
  ])("avatar for name %j and picture %j", (name, pic, initial, shown) => {
    const { container } = setup({ displayName: name, profilePic: pic });
    const avatar = container.querySelector<HTMLElement>(".topbar-profile-avatar")!;
    expect(avatar.style.background).toBe("var(--accent)");
    if (initial === null) {
      expect(avatar.querySelector("img")!.getAttribute("alt")).toBe("");
    } else {
      expect(avatar.querySelector("span")!.textContent).toBe(initial);
    }
    expect(container.querySelector(".topbar-profile-name")!.textContent).toBe(shown);
  });

  it("wires the action buttons", () => {
    const { container, props } = setup({ activeView: "playlists", selectedPlaylistId: "p1" });
    fireEvent.click(container.querySelector(".topbar-profile-btn")!);
    const [back, add] = [...container.querySelectorAll(".top-bar-actions > .btn")];
    fireEvent.click(back!);
    fireEvent.click(add!);
    expect(props.onOpenProfile).toHaveBeenCalled();
    expect(props.onClosePlaylist).toHaveBeenCalled();
    expect(props.onAddToPlaylist).toHaveBeenCalled();
  });
});
