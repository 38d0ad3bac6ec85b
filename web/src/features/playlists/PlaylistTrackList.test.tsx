import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useState } from "react";
import { act, fireEvent, render } from "@testing-library/react";
import { PlaylistTrackList, type PlaylistTrackListProps } from "./PlaylistTrackList";
import { usePlaylistDrag } from "./usePlaylistDrag";
import { moved } from "./playlists";
import { makeSong } from "../../test/fixtures";
import type { Playlist, Song, SongId } from "../../types";

const library: Song[] = [
  makeSong("A", { cover_url: "http://covers.test/a.png" }),
  makeSong("B"),
  makeSong("C"),
  makeSong("D"),
];

function setup(overrides: Partial<PlaylistTrackListProps> = {}) {
  const props: PlaylistTrackListProps = {
    playlist: { id: "p", name: "P", cover: "", songIds: ["C", "ghost", "A"] },
    library,
    currentSong: undefined,
    accentColor: "#7c5cff",
    draggingSongId: null,
    rowRefs: { current: new Map() },
    onPlaySong: vi.fn(),
    onRemoveSong: vi.fn(),
    onStartDrag: vi.fn(),
    ...overrides,
  };
  return { props, ...render(<PlaylistTrackList {...props} />) };
}

const titles = (root: ParentNode) => [...root.querySelectorAll(".song-row .song-title")].map((e) => e.textContent);

describe("PlaylistTrackList", () => {
  it("draws a row per id the library holds, in playlist order, with its parts", () => {
    const { container, props } = setup({ currentSong: library[0] });
    expect(titles(container)).toEqual(["Title C", "Title A"]);
    const row = container.querySelectorAll<HTMLElement>("ul.song-list > li.song-row")[1]!;
    expect([...row.children].map((c) => c.className)).toEqual(["drag-handle", "row-play-btn", "cover", "song-info", "fav-btn active"]);
    expect([row.querySelector(".drag-handle")!.getAttribute("title"), row.querySelector(".drag-handle")!.textContent]).toEqual([
      "Húzd az átrendezéshez",
      "⠿",
    ]);
    expect(row.querySelector(".song-artist")!.textContent).toBe("Artist A");
    expect(row.querySelector(".fav-btn")!.textContent).toBe("✕");
    expect(row.querySelector(".fav-btn")!.hasAttribute("title")).toBe(false);
    expect(row.className).toBe("song-row active");
    expect(row.style.color).toBe("rgb(124, 92, 255)");
    expect(row.style.background).toContain("rgba(124, 92, 255, 0.2)");
    expect(row.querySelector<HTMLElement>(".song-title")!.style.fontWeight).toBe("bold");
    const other = container.querySelectorAll<HTMLElement>("li.song-row")[0]!;
    expect(other.className).toBe("song-row");
    expect(other.querySelector<HTMLElement>(".song-title")!.style.fontWeight).toBe("normal");
    expect(other.querySelector(".cover")!.textContent).toBe("🎵");
    // A broken cover stays in place.
    const img = row.querySelector<HTMLImageElement>(".cover img")!;
    fireEvent.error(img);
    expect(img.style.display).toBe("");
    expect([...props.rowRefs.current.keys()]).toEqual(["C", "A"]);
  });

  it("marks the dragged row", () => {
    const { container } = setup({ draggingSongId: "A" });
    expect([...container.querySelectorAll("li")].map((r) => r.className)).toEqual(["song-row", "song-row dragging"]);
  });

  it("plays from the row, its button and a click on the handle; removes without playing", () => {
    const { container, props } = setup();
    const row = container.querySelectorAll("li")[0]!;
    fireEvent.click(row.querySelector(".row-play-btn")!);
    fireEvent.click(row.querySelector(".song-info")!);
    fireEvent.click(row.querySelector(".drag-handle")!);
    expect(props.onPlaySong).toHaveBeenCalledTimes(3);
    expect(props.onPlaySong).toHaveBeenLastCalledWith(library[2]);
    fireEvent.click(row.querySelector(".fav-btn")!);
    expect(props.onPlaySong).toHaveBeenCalledTimes(3);
    expect(props.onRemoveSong).toHaveBeenCalledWith("C");
  });

  it.each([0, 1, 2])("a press of mouse button %i on the handle starts the drag and does not reach the row", (button) => {
    const onRowDown = vi.fn();
    const { container, props } = setup();
    // React stops the press at its root, so nothing above the handle sees it.
    document.addEventListener("mousedown", onRowDown);
    fireEvent.mouseDown(container.querySelectorAll(".drag-handle")[1]!, { button });
    document.removeEventListener("mousedown", onRowDown);
    expect(props.onStartDrag).toHaveBeenCalledWith("A");
    expect(onRowDown).not.toHaveBeenCalled();
  });

  it.each<[string, SongId[], string | null]>([
    ["empty", [], "Még üres a lista. Adj hozzá zenéket a gombbal."],
    ["all ids missing", ["x", "y"], null],
  ])("%s playlist", (_, songIds, text) => {
    const { container } = setup({ playlist: { id: "p", name: "P", cover: "", songIds } });
    expect(container.querySelectorAll("li")).toHaveLength(0);
    const p = container.querySelector<HTMLElement>("ul.song-list > p");
    expect(p?.textContent ?? null).toBe(text);
    if (p) {
      expect(p.style.color).toBe("rgb(136, 136, 136)");
      expect(p.style.marginTop).toBe("20px");
    }
  });
});

// The real drag hook over real rows; jsdom lays nothing out, so each row
// reports a 40px box by its place in the list, from y = 100.
describe("drag reordering", () => {
  let frames: FrameRequestCallback[] = [];
  let writes: SongId[][] = [];
  beforeEach(() => {
    frames = [];
    writes = [];
    vi.spyOn(window, "requestAnimationFrame").mockImplementation((cb) => frames.push(cb));
    vi.spyOn(window, "cancelAnimationFrame").mockImplementation((id) => {
      frames[id - 1] = () => {};
    });
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
      const index = [...(this.parentElement?.children ?? [])].indexOf(this);
      return { top: 100 + 40 * index, height: 40, bottom: 140 + 40 * index, left: 0, right: 0, width: 0, x: 0, y: 0, toJSON() {} };
    });
  });
  afterEach(() => vi.restoreAllMocks());

  function Harness({ songIds }: { songIds: SongId[] }) {
    const [playlists, setPlaylists] = useState<Playlist[]>([{ id: "p", name: "P", cover: "", songIds }]);
    const [draggingSongId, setDraggingSongId] = useState<SongId | null>(null);
    const { playlistRowRefs, startPlaylistDrag } = usePlaylistDrag({
      playlists,
      setDraggingSongId,
      moveSongInPlaylist: (id, from, to) =>
        setPlaylists((list) => {
          const next = moved(list, id, from, to);
          writes.push(next[0]!.songIds);
          return next;
        }),
    });
    return (
      <PlaylistTrackList
        playlist={playlists[0]!}
        library={library}
        currentSong={undefined}
        accentColor="#7c5cff"
        draggingSongId={draggingSongId}
        rowRefs={playlistRowRefs}
        onPlaySong={() => {}}
        onRemoveSong={() => {}}
        onStartDrag={(songId) => startPlaylistDrag("p", songId)}
      />
    );
  }

  function drag(songIds: SongId[], grab: string) {
    const view = render(<Harness songIds={songIds} />);
    const handle = [...view.container.querySelectorAll("li")].find((r) => r.textContent!.includes(`Title ${grab}`))!.querySelector(".drag-handle")!;
    fireEvent.mouseDown(handle);
    const runFrame = () =>
      act(() => {
        const pending = frames;
        frames = [];
        pending.forEach((f) => f(0));
      });
    return {
      ...view,
      move: (y: number) => fireEvent.mouseMove(document, { clientY: y }),
      runFrame,
      release: () => fireEvent.mouseUp(document),
      order: () => titles(view.container).map((t) => t!.replace("Title ", "")),
      classes: () => [...view.container.querySelectorAll("li")].map((r) => r.className),
    };
  }

  it("A dragged between the midpoints of the second and third slots: B, C, A, D, in one frame or many", () => {
    const one = drag(["A", "B", "C", "D"], "A");
    one.move(185);
    one.runFrame();
    one.runFrame();
    expect(one.order()).toEqual(["B", "C", "A", "D"]);
    one.release();
    one.unmount();

    const many = drag(["A", "B", "C", "D"], "A");
    for (const y of [130, 150, 170, 185]) {
      many.move(y);
      many.runFrame();
    }
    expect(many.order()).toEqual(["B", "C", "A", "D"]);
    many.move(400);
    many.runFrame();
    expect(many.order()).toEqual(["B", "C", "D", "A"]);
  });

  it("moves at most once per frame however many moves arrive", () => {
    const t = drag(["A", "B", "C", "D"], "A");
    t.move(130);
    t.move(170);
    t.move(185);
    expect(frames).toHaveLength(1);
    t.runFrame();
    expect(writes).toEqual([["B", "C", "A", "D"]]);
  });

  it("D dragged upward moves only once the pointer passes above C's midpoint", () => {
    const t = drag(["A", "B", "C", "D"], "D");
    t.move(215);
    t.runFrame();
    expect(t.order()).toEqual(["A", "B", "C", "D"]);
    t.move(199);
    t.runFrame();
    expect(t.order()).toEqual(["A", "B", "D", "C"]);
  });

  it("a press below the first row's midpoint and a one-pixel move puts A below B at once", () => {
    const t = drag(["A", "B", "C", "D"], "A");
    t.move(131);
    t.runFrame();
    expect(t.order()).toEqual(["B", "A", "C", "D"]);
  });

  it("ids without a track keep their positions and count in the move", () => {
    const view = drag(["A", "ghost", "B", "C"], "A");
    // rows: A 100..140, B 140..180, C 180..220; pointer below B's midpoint, above C's
    view.move(170);
    view.runFrame();
    expect(writes).toEqual([["ghost", "B", "C", "A"]]);
    expect(view.order()).toEqual(["B", "C", "A"]);
  });

  it("press and release without moving changes and writes nothing; the drag state comes and goes", () => {
    const t = drag(["A", "B", "C"], "B");
    expect(t.classes()).toEqual(["song-row", "song-row dragging", "song-row"]);
    t.release();
    expect(t.classes()).toEqual(["song-row", "song-row", "song-row"]);
    expect(writes).toEqual([]);
    t.move(400);
    expect(frames).toHaveLength(0);
  });

  it("the release cancels a pending step and ends the drag", () => {
    const t = drag(["A", "B", "C"], "A");
    t.move(400);
    t.release();
    t.runFrame();
    expect(t.order()).toEqual(["A", "B", "C"]);
    expect(writes).toEqual([]);
  });
});
