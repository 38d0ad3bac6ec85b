import { supabase } from "../../backend/supabase";
import { uploadBytes } from "../../backend/upload";
import { readWholeFile } from "../../shell/files";
import { chooseCover, type CoverSource } from "./coverChoice";
import { bulkTrackInfo, isNotAudio, UNKNOWN_ARTIST } from "./tags";
import { extensionForMime, objectNameOf } from "./trackFiles";
import type { NewSongRow } from "../../types";

async function insertSong(row: NewSongRow): Promise<void> {
  const { error } = await supabase.from("songs").insert(row);
  if (error) throw error;
}

const coverStore = { readFile: readWholeFile, upload: uploadBytes };

export interface SingleTrack extends CoverSource {
  audioPath: string;
  audioBytes: Uint8Array;
  title: string;
  artist: string;
  uploadedBy: string;
  isPrivate: boolean;
}

/** Uploads the audio and the chosen cover, then inserts the row; rejects on the first failure. */
export async function addSingleTrack(track: SingleTrack): Promise<void> {
  const fileUrl = await uploadBytes(track.audioBytes, "audio", objectNameOf(track.audioPath, "file_"));
  const coverUrl = await chooseCover(track, coverStore);
  const artist = track.artist.trim();
  await insertSong({
    title: track.title.trim(),
    artist: artist !== "" ? artist : UNKNOWN_ARTIST,
    uploaded_by: track.uploadedBy,
    file_url: fileUrl,
    cover_url: coverUrl,
    is_private: track.isPrivate,
  });
}

async function addOneOfMany(path: string, uploadedBy: string, isPrivate: boolean): Promise<void> {
  const bytes = await readWholeFile(path);
  const info = await bulkTrackInfo(path, bytes);
  const fileUrl = await uploadBytes(bytes, "audio", objectNameOf(path, "file_"));
  const coverUrl = info.picture
    ? await uploadBytes(info.picture.bytes, "covers", "embedded." + extensionForMime(info.picture.type))
    : "";
  await insertSong({
    title: info.title,
    artist: info.artist,
    uploaded_by: uploadedBy,
    file_url: fileUrl,
    cover_url: coverUrl,
    is_private: isPrivate,
  });
}

export interface SkippedFile {
  path: string;
  /** `notAudio`: refused before any upload; `failed`: the read, an upload or the insert failed. */
  reason: "notAudio" | "failed";
}

export interface BulkResult {
  added: number;
  skipped: SkippedFile[];
}

/** Adds the files one after the other; a file that fails is skipped and still counted. */
export async function addBulkTracks(
  paths: readonly string[],
  uploadedBy: string,
  isPrivate: boolean,
  onProgress: (done: number, total: number) => void,
): Promise<BulkResult> {
  const result: BulkResult = { added: 0, skipped: [] };
  for (const [index, path] of paths.entries()) {
    try {
      await addOneOfMany(path, uploadedBy, isPrivate);
      result.added += 1;
    } catch (error) {
      // The others still go up; the dialog says what was left out when nothing was added.
      result.skipped.push({ path, reason: isNotAudio(error) ? "notAudio" : "failed" });
    }
    onProgress(index + 1, paths.length);
  }
  return result;
}
