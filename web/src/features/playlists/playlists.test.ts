import { describe, expect, it } from "vitest";
import type { Playlist, SongId } from "../../types";
import {
  dropTarget,
  moved,
  newPlaylist,
  playlistStart,
  renamed,
  trackStart,
  withCover,
  withNewPlaylist,
  withSong,
  withoutPlaylist,
  withoutSong,
} from "./playlists";

const list = (...songIds: SongId[][]): Playlist[] =>
  songIds.map((ids, i) => ({ id: `p${i}`, name: `List ${i}`, cover: "", songIds: ids }));
const library = [{ id: 1 }, { id: 2 }, { id: 3 }, { id: "4" }];

describe("create", () => {
  it("appends new playlists named Playlist with distinct v4 ids, in creation order", () => {
    const once = withNewPlaylist([]);
    const twice = withNewPlaylist(once);
    expect(twice.map((p) => p.name)).toEqual(["Playlist", "Playlist"]);
    expect(twice[0]).toBe(once[0]);
    expect(twice[0]!.id).not.toBe(twice[1]!.id);
    for (const p of twice) {
      expect(p.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
      expect(p).toEqual({ id: p.id, name: "Playlist", cover: "", songIds: [] });
      expect(Object.keys(p)).toEqual(["id", "name", "cover", "songIds"]);
    }
    expect(Object.keys(newPlaylist())).toEqual(["id", "name", "cover", "songIds"]);
  });
});

describe("changes by id", () => {
  const base = list([1, 2], [3]);

  it.each([
    ["rename trims", renamed(base, "p0", "  Esti zenék  "), ["Esti zenék", "List 1"]],
    ["rename to blank keeps the name", renamed(base, "p0", " \t "), ["List 0", "List 1"]],
    ["rename to empty keeps the name", renamed(base, "p0", ""), ["List 0", "List 1"]],
    ["rename of a missing id", renamed(base, "gone", "X"), ["List 0", "List 1"]],
  ])("%s", (_, result, names) => {
    expect(result.map((p) => p.name)).toEqual(names);
  });

  it.each<[string, Playlist[], SongId[][]]>([
    ["add appends at the end", withSong(base, "p0", 3), [[1, 2, 3], [3]]],
    ["add of a held id changes nothing", withSong(base, "p0", 2), [[1, 2], [3]]],
    ["add compares strictly", withSong(base, "p0", "2"), [[1, 2, "2"], [3]]],
    ["remove takes every occurrence", withoutSong(list([1, 2, 1, 3]), "p0", 1), [[2, 3]]],
    ["remove of an absent id", withoutSong(base, "p1", 1), [[1, 2], [3]]],
    ["remove touches only that playlist", withoutSong(list([3], [3]), "p1", 3), [[3], []]],
  ])("%s", (_, result, ids) => {
    expect(result.map((p) => p.songIds)).toEqual(ids);
  });

  it("returns the very same list when nothing changes, so nothing is written again", () => {
    expect(renamed(base, "p0", " ")).toBe(base);
    expect(renamed(base, "p0", "List 0")).toBe(base);
    expect(withSong(base, "p0", 1)).toBe(base);
    expect(withSong(base, "gone", 9)).toBe(base);
    expect(withoutSong(base, "p0", 9)).toBe(base);
    expect(moved(base, "p0", 1, 1)).toBe(base);
    expect(withCover(base, "gone", "x")).toBe(base);
    expect(withoutPlaylist(base, "gone")).toBe(base);
  });

  it("sets a cover on that playlist only", () => {
    const result = withCover(base, "p1", "http://local/a.png");
    expect(result.map((p) => p.cover)).toEqual(["", "http://local/a.png"]);
    expect(result[0]).toBe(base[0]);
  });

  it("deletes a playlist and keeps the rest in order", () => {
    expect(withoutPlaylist(list([1], [2], [3]), "p1").map((p) => p.id)).toEqual(["p0", "p2"]);
  });
});

describe("move", () => {
  const abcd = list(["A", "B", "C", "D"]);
  it.each<[number, number, string[]]>([
    [0, 2, ["B", "C", "A", "D"]],
    [0, 3, ["B", "C", "D", "A"]],
    [3, 2, ["A", "B", "D", "C"]],
    [3, 0, ["D", "A", "B", "C"]],
    [1, 0, ["B", "A", "C", "D"]],
    [2, 2, ["A", "B", "C", "D"]],
    [0, 4, ["A", "B", "C", "D"]],
    [-1, 0, ["A", "B", "C", "D"]],
  ])("from %i to %i", (from, to, order) => {
    expect(moved(abcd, "p0", from, to)[0]!.songIds).toEqual(order);
  });
});

describe("drop target", () => {
  // Rows of height 40 from y = 100: midpoints at 120, 160, 200, 240.
  const rowsAt = (ids: SongId[], missing: SongId[] = []) => {
    let slot = 0;
    const boxes = new Map<SongId, { top: number; height: number }>();
    for (const id of ids) if (!missing.includes(id)) boxes.set(id, { top: 100 + 40 * slot++, height: 40 });
    return (id: SongId) => boxes.get(id) ?? null;
  };
  const order = ["A", "B", "C", "D"];

  it.each<[number, number]>([
    [0, 0],
    [119, 0],
    [120, 1],
    [130, 1],
    [180, 2],
    [239, 3],
    [240, 3],
    [900, 3],
  ])("pointer at %i goes to position %i", (y, target) => {
    expect(dropTarget(order, rowsAt(order), y)).toBe(target);
  });

  it("skips ids without a row but counts their positions", () => {
    const withGhost = ["A", "ghost", "B", "C"];
    const boxOf = rowsAt(withGhost, ["ghost"]);
    // A's midpoint 120, B's 160, C's 200
    expect(dropTarget(withGhost, boxOf, 130)).toBe(2);
    expect(dropTarget(withGhost, boxOf, 170)).toBe(3);
    expect(dropTarget(withGhost, boxOf, 110)).toBe(0);
  });

  it("is the last position below every row, and -1 for an empty order", () => {
    expect(dropTarget(["A", "ghost"], rowsAt(["A", "ghost"], ["ghost"]), 500)).toBe(1);
    expect(dropTarget([], () => null, 0)).toBe(-1);
  });
});

describe("play", () => {
  it.each<[string, SongId[], ReturnType<typeof playlistStart>]>([
    ["from the first id", [2, 1, "ghost"], { queue: [2, 1, "ghost"], index: 1 }],
    ["a string id", ["4", 1], { queue: ["4", 1], index: 3 }],
    ["empty playlist does nothing", [], null],
    ["first id not in the library does nothing", ["ghost", 1, 2], null],
    ["ids compare strictly", [4], null],
  ])("whole playlist: %s", (_, songIds, expected) => {
    expect(playlistStart(list(songIds)[0], library)).toEqual(expected);
  });

  it("a missing playlist does nothing", () => {
    expect(playlistStart(undefined, library)).toBeNull();
  });

  it("from a track: the whole id list, ghosts included, at that track", () => {
    const [p] = list(["ghost", 3, 1]);
    expect(trackStart(p!, library, 1)).toEqual({ queue: ["ghost", 3, 1], index: 0 });
    expect(trackStart(p!, library, 3)).toEqual({ queue: ["ghost", 3, 1], index: 2 });
    expect(trackStart(p!, library, "ghost")).toBeNull();
  });

  it("the queue is a copy: later edits of the playlist do not reach it", () => {
    const [p] = list([1, 2]);
    const start = playlistStart(p, library)!;
    p!.songIds.push(3);
    expect(start.queue).toEqual([1, 2]);
  });
});
