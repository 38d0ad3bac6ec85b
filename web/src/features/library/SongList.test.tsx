import { describe, expect, it, vi } from "vitest";
import { fireEvent, render } from "@testing-library/react";
import { SongList, type SongListProps } from "./SongList";
import { makeSong } from "../../test/fixtures";

const library = [
  makeSong(1, { is_private: true, uploaded_by: "Alex" }),
  makeSong(2, { favorite: true, cover_url: "http://covers.test/broken.png" }),
  makeSong(3, { favorite: true }),
];

function setup(overrides: Partial<SongListProps> = {}) {
  const props: SongListProps = {
    songs: library,
    library,
    emptyText: "Adj hozzá zenét a + gombbal.",
    currentIndex: 0,
    accentColor: "#7c5cff",
    onPlaySong: vi.fn(),
    onToggleFavorite: vi.fn(),
    ...overrides,
  };
  return { props, ...render(<SongList {...props} />) };
}

describe("SongList", () => {
  it("draws one row per song with library numbers and the uploader line", () => {
    const { container } = setup({ songs: [library[2]!], currentIndex: 2 });
    const row = container.querySelector<HTMLElement>("li.song-row")!;
    expect(row.className).toBe("song-row active");
    expect(row.style.color).toBe("rgb(124, 92, 255)");
    expect(row.style.background).toContain("rgba(124, 92, 255, 0.2)");
    expect(row.querySelector(".song-index")!.textContent).toBe("3");
    expect(row.querySelector<HTMLElement>(".song-title")!.style.fontWeight).toBe("bold");
    expect(row.querySelector(".row-play-btn")!.textContent).toBe("▶\uFE0F");
    expect(row.querySelector(".row-play-btn")!.getAttribute("title")).toBe("Lejátszás");
  });

  it.each([
    [0, "Artist 1 · feltöltötte: Alex · 🔒"],
    [1, "Artist 2 · feltöltötte: alex"],
  ])("artist line of row %s", (index, text) => {
    const { container } = setup();
    expect(container.querySelectorAll(".song-artist")[index]!.textContent).toBe(text);
  });

  it("shows hearts and covers", () => {
    const { container } = setup();
    const rows = container.querySelectorAll("li");
    expect([...rows].map((r) => r.querySelector(".fav-btn")!.className + "|" + r.querySelector(".fav-btn")!.textContent)).toEqual([
      "fav-btn|♡",
      "fav-btn active|♥",
      "fav-btn active|♥",
    ]);
    expect(rows[0]!.querySelector(".cover")!.textContent).toBe("🎵");
    const img = rows[1]!.querySelector<HTMLImageElement>(".cover img")!;
    fireEvent.error(img);
    expect(img.style.display).toBe("none");
  });

  it("starts once from the play button and never from the heart", () => {
    const { container, props } = setup();
    const row = container.querySelectorAll("li")[1]!;
    fireEvent.click(row.querySelector(".row-play-btn")!);
    expect(props.onPlaySong).toHaveBeenCalledTimes(1);
    fireEvent.click(row.querySelector(".fav-btn")!);
    expect(props.onPlaySong).toHaveBeenCalledTimes(1);
    expect(props.onToggleFavorite).toHaveBeenCalledWith(2);
    fireEvent.click(row.querySelector(".song-title")!);
    expect(props.onPlaySong).toHaveBeenCalledTimes(2);
    expect(props.onPlaySong).toHaveBeenLastCalledWith(library[1]);
  });

  it("shows the empty text in place of rows", () => {
    const { container } = setup({ songs: [], emptyText: "Még nincs kedvenc zenéd." });
    const p = container.querySelector<HTMLElement>("ul.song-list > p")!;
    expect(p.textContent).toBe("Még nincs kedvenc zenéd.");
    expect(p.style.color).toBe("rgb(136, 136, 136)");
    expect(p.style.marginTop).toBe("20px");
  });
});
