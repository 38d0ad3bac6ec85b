import { expect, it, vi } from "vitest";
import { taggedWav } from "../../../tests/e2e/fixtures/tagged-audio.mjs";

// Counts the reader's loads; the reader itself is the real one.
const loads = vi.hoisted(() => ({ count: 0 }));
vi.mock("music-metadata-browser", async (importOriginal) => {
  loads.count += 1;
  return await importOriginal();
});

it("loads the tag reader on the first file read, not with the page, and only once", async () => {
  const { readTags } = await import("./tags");
  expect(loads.count).toBe(0);

  const file = new Uint8Array(taggedWav({ tags: { title: "Első", artist: "Valaki" } }));
  const [first, second] = await Promise.all([readTags(file), readTags(file)]);
  expect(first.title).toBe("Első");
  expect(second.artist).toBe("Valaki");
  await readTags(file);
  expect(loads.count).toBe(1);
});
