import { describe, expect, it, vi } from "vitest";
import { useState } from "react";
import { fireEvent, render } from "@testing-library/react";
import { AddToPlaylistModal } from "./AddToPlaylistModal";
import { withSong } from "./playlists";
import { makeSong } from "../../test/fixtures";
import type { Playlist, Song } from "../../types";
import { clickOn, pressAndRelease } from "../../test/pointer";

const library: Song[] = [makeSong(1, { cover_url: "http://covers.test/1.png" }), makeSong(2), makeSong(3)];

// The dialog over App's real add operation.
function Harness({ songIds, library, onClose }: { songIds: Playlist["songIds"]; library: Song[]; onClose: () => void }) {
  const [playlists, setPlaylists] = useState<Playlist[]>([{ id: "p", name: "P", cover: "", songIds }]);
  return (
    <>
      <output>{JSON.stringify(playlists[0]!.songIds)}</output>
      <AddToPlaylistModal
        playlist={playlists[0]!}
        library={library}
        onAddSong={(songId) => setPlaylists((list) => withSong(list, "p", songId))}
        onClose={onClose}
      />
    </>
  );
}

function setup(songIds: Playlist["songIds"] = [2], lib = library) {
  const onClose = vi.fn();
  const view = render(<Harness songIds={songIds} library={lib} onClose={onClose} />);
  const rows = () => [...view.container.querySelectorAll<HTMLElement>(".modal .song-list > li.song-row")];
  const marks = () => rows().map((r) => r.lastElementChild!.textContent);
  const stored = () => view.container.querySelector("output")!.textContent;
  return { ...view, onClose, rows, marks, stored };
}

describe("AddToPlaylistModal", () => {
  it("lists the library in order and marks what the playlist already holds", () => {
    const t = setup();
    expect(t.container.querySelector(".modal-overlay > .modal > h3.modal-title")!.textContent).toBe("Zene hozzáadása a listához");
    const modal = t.container.querySelector<HTMLElement>(".modal")!;
    expect([modal.style.width, modal.style.maxHeight, modal.style.overflowY]).toEqual(["380px", "70vh", "auto"]);
    expect(t.container.querySelector<HTMLElement>(".modal .song-list")!.style.marginTop).toBe("4px");
    expect(t.rows().map((r) => r.querySelector(".song-title")!.textContent)).toEqual(["Title 1", "Title 2", "Title 3"]);
    expect(t.rows().map((r) => r.querySelector(".song-artist")!.textContent)).toEqual(["Artist 1", "Artist 2", "Artist 3"]);
    expect(t.marks()).toEqual(["+", "✓", "+"]);
    expect(t.rows().map((r) => r.style.opacity)).toEqual(["1", "0.5", "1"]);
    expect(t.rows()[0]!.lastElementChild!.getAttribute("style")).toContain("font-size: 18px");
    expect(t.rows()[0]!.querySelector(".cover img")!.getAttribute("src")).toBe("http://covers.test/1.png");
    expect(t.rows()[1]!.querySelector(".cover")!.textContent).toBe("🎵");
    // No search here, and no way to remove.
    expect(t.container.querySelector("input")).toBeNull();
  });

  it("adds a track at the end, marks it at once, stays open, and a second click changes nothing", () => {
    const t = setup([2]);
    fireEvent.click(t.rows()[2]!);
    expect(t.stored()).toBe("[2,3]");
    expect(t.marks()).toEqual(["+", "✓", "✓"]);
    expect(t.rows()[2]!.style.opacity).toBe("0.5");
    fireEvent.click(t.rows()[2]!);
    fireEvent.click(t.rows()[1]!);
    expect(t.stored()).toBe("[2,3]");
    fireEvent.click(t.rows()[0]!.querySelector(".song-title")!);
    expect(t.stored()).toBe("[2,3,1]");
    expect(t.onClose).not.toHaveBeenCalled();
  });

  it.each([
    ["Kész", (c: HTMLElement) => c.querySelector(".modal-actions > button.btn")!, 1],
    ["the overlay", (c: HTMLElement) => c.querySelector(".modal-overlay")!, 1],
    ["the panel", (c: HTMLElement) => c.querySelector(".modal")!, 0],
    ["the title", (c: HTMLElement) => c.querySelector(".modal-title")!, 0],
  ])("a click on %s closes it %i times", (_, target, closes) => {
    const t = setup();
    clickOn(target(t.container));
    expect(t.onClose).toHaveBeenCalledTimes(closes);
  });

  it.each([
    ["pressed on a row and released on the overlay", ".song-title", ".modal-overlay"],
    ["pressed on the overlay and released on the panel", ".modal-overlay", ".modal-title"],
  ])("stays open when %s", (_, down, up) => {
    const t = setup();
    pressAndRelease(t.container.querySelector(down)!, t.container.querySelector(up)!);
    expect(t.onClose).not.toHaveBeenCalled();
  });

  it("with an empty library says so and still offers Kész", () => {
    const t = setup([], []);
    const p = t.container.querySelector<HTMLElement>(".modal .song-list > p")!;
    expect(p.textContent).toBe("Nincs még feltöltött zene.");
    expect(p.style.color).toBe("rgb(136, 136, 136)");
    expect(t.container.querySelector(".modal-actions")!.textContent).toBe("Kész");
  });
});
