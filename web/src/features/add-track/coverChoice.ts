import { extensionForMime, objectNameOf } from "./trackFiles";

export interface CoverSource {
  coverInput: string;
  coverIsLocal: boolean;
  embeddedCoverBytes: Uint8Array | null;
  embeddedCoverType: string;
}

export interface CoverStore {
  readFile(path: string): Promise<Uint8Array>;
  upload(bytes: Uint8Array, folder: string, name: string): Promise<string>;
}

/** The `cover_url` of a single add; a failed read or upload rejects. */
export async function chooseCover(source: CoverSource, store: CoverStore): Promise<string> {
  const { coverInput, coverIsLocal, embeddedCoverBytes, embeddedCoverType } = source;
  if (coverIsLocal && coverInput !== "") {
    const bytes = await store.readFile(coverInput);
    return store.upload(bytes, "covers", objectNameOf(coverInput, "cover_"));
  }
  const typed = coverInput.trim();
  if (typed !== "") return typed;
  if (embeddedCoverBytes !== null) {
    return store.upload(embeddedCoverBytes, "covers", "embedded." + extensionForMime(embeddedCoverType));
  }
  return "";
}
