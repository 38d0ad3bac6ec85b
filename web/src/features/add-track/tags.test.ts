import { describe, expect, it } from "vitest";
import { PNG_1X1, taggedWav } from "../../../tests/e2e/fixtures/tagged-audio.mjs";
import { bulkTrackInfo, isNotAudio, readTags, singleTagUpdate, type FileTags } from "./tags";

const bytesOf = (b: Buffer) => new Uint8Array(b);
const picture = { type: "image/png", bytes: PNG_1X1 };
const garbage = new Uint8Array([9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2]);
const PNG_HEADER = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13]);

describe("readTags with the real reader", () => {
  it("reads title, artist and a copy of the first picture", async () => {
    const file = bytesOf(taggedWav({ tags: { title: "Hajnal ünnep", artist: "Kék Ég", picture } }));
    const tags = await readTags(file);
    expect(tags.title).toBe("Hajnal ünnep");
    expect(tags.artist).toBe("Kék Ég");
    expect(tags.picture?.type).toBe("image/png");
    expect(tags.picture?.bytes).toEqual(new Uint8Array(PNG_1X1));
    expect(tags.picture?.bytes.buffer).not.toBe(file.buffer);
  });

  it("answers empty texts and no picture for a file without tags", async () => {
    expect(await readTags(bytesOf(taggedWav()))).toEqual({ title: "", artist: "", picture: null });
  });

  it("rejects bytes of no known format", async () => {
    await expect(readTags(garbage)).rejects.toThrow();
  });
});

describe("single-mode tag rule", () => {
  const tags = (t: Partial<FileTags>): FileTags => ({ title: "", artist: "", picture: null, ...t });
  const pic = { bytes: new Uint8Array([1]), type: "image/png" };
  it.each([
    ["tag title over an empty field", tags({ title: "T" }), true, { title: "T", picture: null }],
    ["a typed title stays", tags({ title: "T" }), false, { picture: null }],
    ["the tag artist replaces a typed one", tags({ artist: "A" }), false, { artist: "A", picture: null }],
    ["empty tags change no text", tags({}), true, { picture: null }],
    ["the picture comes along", tags({ picture: pic }), true, { picture: pic }],
    ["a failed reader only clears the picture", null, true, { picture: null }],
  ] as const)("%s", (_, t, titleWasEmpty, update) => {
    expect(singleTagUpdate(t, titleWasEmpty)).toEqual(update);
  });
});

describe("bulk-mode tag rule", () => {
  it.each([
    ["full tags", taggedWav({ tags: { title: "Cím", artist: "Ő", picture } }), { title: "Cím", artist: "Ő", picture: "image/png" }],
    ["only a title", taggedWav({ tags: { title: "Cím" } }), { title: "Cím", artist: "Ismeretlen előadó", picture: null }],
    ["empty tag texts", taggedWav({ tags: { title: "", artist: "" } }), { title: "Dal egy", artist: "Ismeretlen előadó", picture: null }],
    ["no tags", taggedWav(), { title: "Dal egy", artist: "Ismeretlen előadó", picture: null }],
  ])("%s", async (_, file, expected) => {
    const info = await bulkTrackInfo("C:\\Zene\\Dal egy.wav", bytesOf(file));
    expect({ title: info.title, artist: info.artist, picture: info.picture?.type ?? null }).toEqual(expected);
  });

  it.each([
    ["bytes of no audio format", Buffer.from(garbage)],
    ["a picture", Buffer.from(PNG_HEADER)],
  ])("refuses %s", async (_, file) => {
    const refusal = await bulkTrackInfo("C:\\Zene\\Dal egy.wav", bytesOf(file)).then(() => null, (e: unknown) => e);
    expect(isNotAudio(refusal)).toBe(true);
  });
});
