import { describe, expect, it } from "vitest";
import { makeSong } from "../../test/fixtures";
import { favoriteIdsOf, freshlyAdded, libraryPreview, mergeFavorites, toggleFavoriteIn, visibleSongsOf, type SongRow } from "./library";

const library = [
  makeSong(1, { title: "Álom", artist: "Kati" }),
  makeSong(2, { title: "alma", artist: "Bob", favorite: true }),
  makeSong(3, { title: "Night", artist: "ALMA Band", favorite: true }),
  makeSong(4, { title: "Day", artist: "Zed" }),
];

describe("visibleSongsOf", () => {
  it.each([
    ["songs", "", [1, 2, 3, 4]],
    ["songs", "   ", [1, 2, 3, 4]],
    ["songs", "  alma ", [2, 3]],
    ["songs", "ALMA", [2, 3]],
    ["songs", "álom", [1]],
    ["songs", "alom", []],
    ["songs", "nomatch", []],
    ["favorites", "", [2, 3]],
    ["favorites", "night", [3]],
    ["home", "alma", [1, 2, 3, 4]],
  ] as const)("%s with %j", (view, query, ids) => {
    expect(visibleSongsOf(library, view === "home" ? "songs" : view, view === "home" ? "" : query).map((s) => s.id)).toEqual(ids);
  });
});

describe("home selections", () => {
  const lib = (n: number) => Array.from({ length: n }, (_, i) => makeSong(i + 1));
  it.each([
    [0, [], []],
    [3, [3, 2, 1], [1, 2, 3]],
    [10, [10, 9, 8, 7], [1, 2, 3, 4, 5, 6]],
  ])("library of %s", (n, cards, rows) => {
    expect(freshlyAdded(lib(n)).map((s) => s.id)).toEqual(cards);
    expect(libraryPreview(lib(n)).map((s) => s.id)).toEqual(rows);
  });
});

describe("favourites", () => {
  it("stores ids in library order, not marking order", () => {
    let current = [makeSong("a"), makeSong("b")];
    current = toggleFavoriteIn(current, "b");
    current = toggleFavoriteIn(current, "a");
    expect(favoriteIdsOf(current)).toEqual(["a", "b"]);
    current = toggleFavoriteIn(toggleFavoriteIn(current, "a"), "b");
    expect(favoriteIdsOf(current)).toEqual([]);
  });

  it("merges by strict equality, keeping the id type", () => {
    const rows = [makeSong(1), makeSong("1"), makeSong(2)].map(({ favorite: _f, ...row }) => row);
    expect(mergeFavorites(rows, [1, 99]).map((s) => s.favorite)).toEqual([true, false, false]);
  });

  it("keeps every row's columns as the backend gave them", () => {
    const rows = [
      { ...makeSong(1, { artist: "Kati", cover_url: "c.png" }), extra: "x" },
      makeSong(2, { artist: "Kati", cover_url: "c.png" }),
      { ...makeSong(3), artist: null, uploaded_by: 7 },
      (({ cover_url: _c, ...rest }) => rest)(makeSong(4)),
    ].map(({ favorite: _f, ...row }) => row) as unknown as SongRow[];
    expect(mergeFavorites(rows, [2])).toStrictEqual(rows.map((row) => ({ ...row, favorite: row.id === 2 })));
  });

  it("leaves other rows untouched", () => {
    const before = [makeSong(1), makeSong(2)];
    const after = toggleFavoriteIn(before, 2);
    expect(after[0]).toBe(before[0]);
    expect(after[1]).not.toBe(before[1]);
  });
});
