import { tagReader } from "./tagReader";
import { guessTitle } from "./trackFiles";

export const UNKNOWN_ARTIST = "Ismeretlen előadó";
const DEFAULT_PICTURE_TYPE = "image/jpeg";

export interface EmbeddedPicture {
  bytes: Uint8Array;
  type: string;
}

export interface FileTags {
  title: string;
  artist: string;
  picture: EmbeddedPicture | null;
}

/** Title, artist and first picture from a whole file's bytes; rejects when the tags cannot be read. */
export async function readTags(bytes: Uint8Array): Promise<FileTags> {
  const { parseBuffer } = await tagReader();
  // The format is told by the bytes; the length scan is not needed for tags.
  const { common } = await parseBuffer(bytes, undefined, { duration: false });
  const first = common.picture?.[0];
  return {
    title: common.title ?? "",
    artist: common.artist ?? "",
    // A copy: the reader's buffer may be a view into the whole file.
    picture: first ? { bytes: new Uint8Array(first.data), type: first.format || DEFAULT_PICTURE_TYPE } : null,
  };
}

/** The reader's two answers for bytes that are no audio format it knows. */
const NOT_AUDIO_MESSAGES = ["Failed to determine audio format", "Guessed MIME-type not supported"];

/** Whether a rejection of `readTags` says that the bytes are not audio at all (not merely untagged). */
export function isNotAudio(error: unknown): boolean {
  return error instanceof Error && NOT_AUDIO_MESSAGES.some((m) => error.message.startsWith(m));
}

/** What a single pick takes from the tags; `null` tags stand for a reader that failed. */
export interface SingleTagUpdate {
  title?: string;
  artist?: string;
  picture: EmbeddedPicture | null;
}

export function singleTagUpdate(tags: FileTags | null, titleWasEmpty: boolean): SingleTagUpdate {
  if (tags === null) return { picture: null };
  const update: SingleTagUpdate = { picture: tags.picture };
  if (tags.title !== "" && titleWasEmpty) update.title = tags.title;
  if (tags.artist !== "") update.artist = tags.artist;
  return update;
}

/**
 * Title, artist and picture of one file of a bulk add; a file without readable tags keeps the
 * defaults, and one that is not audio at all rejects.
 */
export async function bulkTrackInfo(path: string, bytes: Uint8Array): Promise<FileTags> {
  const info: FileTags = { title: guessTitle(path), artist: UNKNOWN_ARTIST, picture: null };
  let tags: FileTags;
  try {
    tags = await readTags(bytes);
  } catch (error) {
    // Not audio: refused, so no file that cannot play reaches the library.
    if (isNotAudio(error)) throw error;
    return info;
  }
  if (tags.title !== "") info.title = tags.title;
  if (tags.artist !== "") info.artist = tags.artist;
  info.picture = tags.picture;
  return info;
}
