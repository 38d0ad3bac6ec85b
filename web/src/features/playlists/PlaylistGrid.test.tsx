import { describe, expect, it, vi } from "vitest";
import { fireEvent, render } from "@testing-library/react";
import { PlaylistGrid, type PlaylistGridProps } from "./PlaylistGrid";
import type { Playlist } from "../../types";

const playlists: Playlist[] = [
  { id: "a", name: "Reggel", cover: "", songIds: [1, 2, "not-in-library"] },
  { id: "b", name: "Este", cover: "http://127.0.0.1:9/local/%2Fpics%2Fe.png", songIds: [] },
];

function setup(overrides: Partial<PlaylistGridProps> = {}) {
  const props: PlaylistGridProps = {
    playlists,
    onSelectPlaylist: vi.fn(),
    onPlayPlaylist: vi.fn(),
    onPickCover: vi.fn(),
    onDeletePlaylist: vi.fn(),
    ...overrides,
  };
  return { props, ...render(<PlaylistGrid {...props} />) };
}

describe("PlaylistGrid", () => {
  it("draws one card per playlist in list order, counting every stored id", () => {
    const { container } = setup();
    const cards = container.querySelectorAll(".playlist-grid > .playlist-card");
    expect([...cards].map((c) => c.querySelector(".playlist-name")!.textContent)).toEqual(["Reggel", "Este"]);
    expect([...cards].map((c) => c.querySelector(".playlist-count")!.textContent)).toEqual(["3 zene", "0 zene"]);
    const glyph = cards[0]!.querySelector<HTMLElement>(".playlist-cover > span")!;
    expect(glyph.textContent).toBe("🎵");
    expect(glyph.style.fontSize).toBe("28px");
    const img = cards[1]!.querySelector<HTMLImageElement>(".playlist-cover > img")!;
    expect(img.getAttribute("src")).toBe(playlists[1]!.cover);
    expect(img.getAttribute("alt")).toBe("");
    const overlay = cards[0]!.querySelector(".playlist-cover > .playlist-play-overlay")!;
    expect([overlay.getAttribute("title"), overlay.textContent]).toEqual(["Lejátszás", "▶\uFE0F"]);
    const actions = [...cards[0]!.querySelectorAll(".playlist-cover > .playlist-card-actions > button")];
    expect(actions.map((b) => [b.getAttribute("title"), b.textContent])).toEqual([
      ["Borítókép módosítása", "📷"],
      ["Playlist törlése", "✕"],
    ]);
  });

  it("opens a card on click; its three buttons act without opening it", () => {
    const { container, props } = setup();
    const card = container.querySelectorAll(".playlist-card")[1]!;
    fireEvent.click(card.querySelector(".playlist-play-overlay")!);
    fireEvent.click(card.querySelector("[title='Borítókép módosítása']")!);
    fireEvent.click(card.querySelector("[title='Playlist törlése']")!);
    expect(props.onPlayPlaylist).toHaveBeenCalledWith("b");
    expect(props.onPickCover).toHaveBeenCalledWith("b");
    expect(props.onDeletePlaylist).toHaveBeenCalledWith("b");
    expect(props.onSelectPlaylist).not.toHaveBeenCalled();
    fireEvent.click(card.querySelector(".playlist-name")!);
    expect(props.onSelectPlaylist).toHaveBeenCalledWith("b");
  });

  it("with no playlists shows only the hint", () => {
    const { container } = setup({ playlists: [] });
    const grid = container.querySelector(".playlist-grid")!;
    expect(grid.children).toHaveLength(1);
    const p = grid.querySelector<HTMLElement>(":scope > p")!;
    expect(p.textContent).toBe("Még nincs playlisted. Hozz létre egyet a + gombbal.");
    expect(p.style.color).toBe("rgb(136, 136, 136)");
  });
});
