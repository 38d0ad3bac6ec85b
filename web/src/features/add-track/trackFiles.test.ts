import { describe, expect, it } from "vitest";
import { extensionForMime, guessTitle, objectNameOf, objectPath } from "./trackFiles";

describe("guessTitle", () => {
  it.each([
    ["C:\\Zene\\Albumok\\Dal.mp3", "Dal"],
    ["/home/anna/zene/Dal.mp3", "Dal"],
    ["C:\\mixed/dir\\Dal.mp3", "Dal"],
    ["C:/mixed\\dir/Dal.mp3", "Dal"],
    ["track.final.flac", "track.final"],
    ["noextension", "noextension"],
    [".mp3", ".mp3"],
    ["C:\\Zene\\.mp3", ".mp3"],
    ["Dal.", "Dal"],
    ["", ""],
    ["C:\\Zene\\", ""],
  ])("%j gives %j", (path, title) => {
    expect(guessTitle(path)).toBe(title);
  });
});

describe("extensionForMime", () => {
  it.each([
    ["image/png", "png"],
    ["image/webp", "webp"],
    ["image/jpeg", "jpg"],
    ["image/gif", "jpg"],
    ["", "jpg"],
    ["image/PNG", "jpg"], // plain, case-sensitive containment
    ["png", "png"],
  ])("%j gives %j", (type, ext) => {
    expect(extensionForMime(type)).toBe(ext);
  });
});

describe("object names and paths", () => {
  it.each([
    ["C:\\Zene\\Dal #1.mp3", "file_", "Dal #1.mp3"],
    ["/tmp/x/borito.png", "cover_", "borito.png"],
    ["C:\\Zene\\", "file_", "file_1700000000123"],
    ["/tmp/", "cover_", "cover_1700000000123"],
  ] as const)("%j names the object %j", (path, prefix, name) => {
    expect(objectNameOf(path, prefix, 1700000000123)).toBe(name);
  });

  it("is the folder, the time, a base-36 run and the name", () => {
    expect(objectPath("audio", "Dal.mp3", 1700000000123, 0.5)).toBe("audio/1700000000123_i_Dal.mp3");
    expect(objectPath("covers", "embedded.png", 5)).toMatch(/^covers\/5_[0-9a-z]+_embedded\.png$/);
  });
});
