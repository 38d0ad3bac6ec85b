import { beforeEach, describe, expect, it } from "vitest";
import { DEFAULT_ACCENT, readCollection, readFavoriteIds, readStoredSettings, writePlaylists } from "./settings";

beforeEach(() => localStorage.clear());

describe("stored settings", () => {
  it("reads defaults from empty storage", () => {
    expect(readStoredSettings()).toEqual({
      bgImage: "",
      bgIsVideo: false,
      accentColor: DEFAULT_ACCENT,
      profileName: "",
      profilePic: "",
      dockedMode: false,
      playlists: [],
    });
  });

  it.each([
    ["", "#7c5cff"],
    ["#112233", "#112233"],
    ["#A1b2C3", "#A1b2C3"],
  ])("accent %j reads as %s", (stored, expected) => {
    localStorage.setItem("zarvik_accent_color", stored);
    expect(readStoredSettings().accentColor).toBe(expected);
  });

  it.each([
    ["two megabytes", "#" + "a".repeat(2 * 1024 * 1024)],
    ["a colour name", "red"],
    ["five digits", "#12345"],
    ["seven digits", "#1234567"],
    ["a non-hex digit", "#12345g"],
    ["a leading space", " #112233"],
    ["more style after it", "#112233;background:url(x)"],
  ])("an accent of %s reads as the default", (_, stored) => {
    localStorage.setItem("zarvik_accent_color", stored);
    expect(readStoredSettings().accentColor).toBe(DEFAULT_ACCENT);
  });

  it.each([
    ["true", true],
    ["TRUE", false],
    ["True", false],
    ["1", false],
    ["", false],
  ])("flag %j reads as %s", (stored, expected) => {
    localStorage.setItem("zarvik_docked_mode", stored);
    localStorage.setItem("zarvik_bg_is_video", stored);
    const settings = readStoredSettings();
    expect(settings.dockedMode).toBe(expected);
    expect(settings.bgIsVideo).toBe(expected);
  });

  it.each([
    ["not json", []],
    ["{\"a\":1}", []],
    ["42", []],
    ["null", []],
    ["\"text\"", []],
    ["[1,\"a\"]", [1, "a"]],
  ])("collection %j reads as %j", (stored, expected) => {
    localStorage.setItem("zarvik_favorites", stored);
    expect(readCollection("zarvik_favorites")).toEqual(expected);
  });

  it("keeps favourite ids with their JSON type and drops non-ids", () => {
    localStorage.setItem("zarvik_favorites", JSON.stringify([7, "7", null, { id: 1 }, "x"]));
    expect(readFavoriteIds()).toEqual([7, "7", "x"]);
  });

  it("writes playlists as compact JSON with members in the record order", () => {
    writePlaylists([{ songIds: [2, "a"], cover: "", name: "Playlist", id: "u-1" } as never]);
    expect(localStorage.getItem("zarvik_playlists")).toBe('[{"id":"u-1","name":"Playlist","cover":"","songIds":[2,"a"]}]');
  });

  it("reads a playlists value of the wrong shape as empty", () => {
    localStorage.setItem("zarvik_playlists", JSON.stringify([{ id: 1 }, "x"]));
    expect(readStoredSettings().playlists).toEqual([]);
  });
});
