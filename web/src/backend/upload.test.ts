import { afterEach, describe, expect, it, vi } from "vitest";

const fake = vi.hoisted(() => {
  const state = { uploads: [] as { bucket: string; path: string; bytes: Uint8Array; options: unknown }[], error: null as unknown };
  const storage = {
    from: (bucket: string) => ({
      upload: async (path: string, bytes: Uint8Array, options?: unknown) => {
        state.uploads.push({ bucket, path, bytes, options });
        return state.error ? { data: null, error: state.error } : { data: { path }, error: null };
      },
      // What the client library answers: encodeURI of the plain address.
      getPublicUrl: (path: string) => ({
        data: { publicUrl: encodeURI(`http://127.0.0.1:7/storage/v1/object/public/${bucket}/${path}`) },
      }),
    }),
  };
  return { state, client: { storage } };
});
vi.mock("./supabase", () => ({ supabase: fake.client }));
vi.mock("./buildSettings", () => ({ SONGS_BUCKET: "Zarvik-music" }));

import { uploadBytes } from "./upload";

afterEach(() => {
  fake.state.uploads = [];
  fake.state.error = null;
  vi.restoreAllMocks();
});

const BASE = "http://127.0.0.1:7/storage/v1/object/public/Zarvik-music/";

describe("uploadBytes", () => {
  it("stores under folder/time_random_name with no options and answers the public address", async () => {
    vi.spyOn(Date, "now").mockReturnValue(1700000000123);
    vi.spyOn(Math, "random").mockReturnValue(0.25);
    const bytes = new Uint8Array([1, 2, 3]);
    const url = await uploadBytes(bytes, "audio", "Dal.mp3");
    expect(fake.state.uploads).toEqual([{ bucket: "Zarvik-music", path: "audio/1700000000123_9_Dal.mp3", bytes, options: undefined }]);
    expect(url).toBe(BASE + "audio/1700000000123_9_Dal.mp3");
  });

  it("gives two uploads of one file within one millisecond different paths", async () => {
    vi.spyOn(Date, "now").mockReturnValue(1700000000123);
    const first = await uploadBytes(new Uint8Array([1]), "audio", "Dal.mp3");
    const second = await uploadBytes(new Uint8Array([1]), "audio", "Dal.mp3");
    expect(first).not.toBe(second);
    expect(new Set(fake.state.uploads.map((u) => u.path)).size).toBe(2);
  });

  // Each segment goes to the client encoded, so "#", "?" and "%" reach the
  // backend as part of the name; the public address encodes it the same way.
  it.each([
    ["Dal #1.mp3", "Dal%20%231.mp3"],
    ["Mi ez?.mp3", "Mi%20ez%3F.mp3"],
    ["100% a%41.mp3", "100%25%20a%2541.mp3"],
    ["Ünnep.mp3", "%C3%9Cnnep.mp3"],
  ])("keeps %j whole in the upload and the public address", async (name, encoded) => {
    vi.spyOn(Date, "now").mockReturnValue(1);
    vi.spyOn(Math, "random").mockReturnValue(0.5);
    const url = await uploadBytes(new Uint8Array([1]), "audio", name);
    expect(fake.state.uploads[0]!.path).toBe(`audio/1_i_${encoded}`);
    expect(url).toBe(`${BASE}audio/1_i_${encoded}`);
    expect(decodeURIComponent(new URL(url).pathname.split("/").pop()!)).toBe(`1_i_${name}`);
  });

  it("fails with the backend's error", async () => {
    const error = new Error("The object exceeded the maximum allowed size");
    fake.state.error = error;
    await expect(uploadBytes(new Uint8Array([1]), "covers", "x.png")).rejects.toBe(error);
  });
});
