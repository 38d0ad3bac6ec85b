import { describe, expect, it, vi } from "vitest";
import { chooseCover, type CoverSource } from "./coverChoice";

function store(fail?: "read" | "upload") {
  const uploads: { bytes: Uint8Array; folder: string; name: string }[] = [];
  return {
    uploads,
    readFile: vi.fn(async (path: string) => {
      if (fail === "read") throw new Error("forbidden path: " + path);
      return new Uint8Array([7, 7]);
    }),
    upload: vi.fn(async (bytes: Uint8Array, folder: string, name: string) => {
      if (fail === "upload") throw new Error("upload refused");
      uploads.push({ bytes, folder, name });
      return `https://store.test/${folder}/${name}`;
    }),
  };
}

const embedded = new Uint8Array([1, 2, 3]);
const source = (s: Partial<CoverSource>): CoverSource => ({
  coverInput: "",
  coverIsLocal: false,
  embeddedCoverBytes: null,
  embeddedCoverType: "",
  ...s,
});

describe("cover choice of a single add", () => {
  it.each([
    ["a picked file wins over the embedded picture", source({ coverInput: "C:\\Képek\\borító.png", coverIsLocal: true, embeddedCoverBytes: embedded }), "https://store.test/covers/borító.png", "covers/borító.png"],
    ["a picked path ending in a separator", source({ coverInput: "C:\\Képek\\", coverIsLocal: true }), /^https:\/\/store\.test\/covers\/cover_\d+$/, "read"],
    ["a typed address is used as it stands, trimmed", source({ coverInput: "  https://i.test/t.jpg ", embeddedCoverBytes: embedded }), "https://i.test/t.jpg", null],
    ["the embedded picture, named by its type", source({ embeddedCoverBytes: embedded, embeddedCoverType: "image/webp" }), "https://store.test/covers/embedded.webp", "covers/embedded.webp"],
    ["only spaces typed falls through to the embedded picture", source({ coverInput: "   ", embeddedCoverBytes: embedded, embeddedCoverType: "image/jpeg" }), "https://store.test/covers/embedded.jpg", "covers/embedded.jpg"],
    ["nothing at all", source({}), "", null],
    ["an empty local flag without text", source({ coverIsLocal: true }), "", null],
  ] as const)("%s", async (_, src, expected, uploaded) => {
    const s = store();
    const cover = await chooseCover(src, s);
    if (typeof expected === "string") expect(cover).toBe(expected);
    else expect(cover).toMatch(expected);
    if (uploaded === null) expect(s.upload).not.toHaveBeenCalled();
    else if (uploaded !== "read") expect(s.uploads.map((u) => `${u.folder}/${u.name}`)).toEqual([uploaded]);
    if (src.coverIsLocal && src.coverInput !== "") expect(s.readFile).toHaveBeenCalledWith(src.coverInput);
    else expect(s.readFile).not.toHaveBeenCalled();
  });

  it("uploads the bytes read from the picked file", async () => {
    const s = store();
    await chooseCover(source({ coverInput: "/k/a.png", coverIsLocal: true }), s);
    expect(s.uploads[0]!.bytes).toEqual(new Uint8Array([7, 7]));
  });

  it.each(["read", "upload"] as const)("a failed %s rejects", async (fail) => {
    await expect(chooseCover(source({ coverInput: "/k/a.png", coverIsLocal: true }), store(fail))).rejects.toThrow();
  });
});
