// File picks and whole-file reads through the native dialog and fs plugins.
import { openDialog, readFile } from "./commands";

export const AUDIO_EXTENSIONS = ["mp3", "wav", "flac", "ogg"] as const;
export const IMAGE_EXTENSIONS = ["png", "jpg", "jpeg", "webp", "gif"] as const;
export const VIDEO_EXTENSIONS = ["mp4", "webm", "mov"] as const;

/** The audio files picked in the open dialog; empty when the dialog was closed without a choice. */
export async function pickAudioFiles(): Promise<string[]> {
  const answer = await openDialog({ multiple: true, filters: [{ name: "Music", extensions: AUDIO_EXTENSIONS }] });
  if (typeof answer === "string") return answer === "" ? [] : [answer];
  if (Array.isArray(answer)) return answer.filter((p): p is string => typeof p === "string" && p !== "");
  return [];
}

/** The one path picked under a filter of that name, or null; the dialog's own failure throws. */
export async function pickOnePath(filterName: string, extensions: readonly string[]): Promise<string | null> {
  const answer = await openDialog({ multiple: false, filters: [{ name: filterName, extensions }] });
  return typeof answer === "string" && answer !== "" ? answer : null;
}

/** The one image picked in the open dialog, or null. */
export function pickImageFile(): Promise<string | null> {
  return pickOnePath("Images", IMAGE_EXTENSIONS);
}

/** A whole file's bytes; only paths picked in a dialog are readable. */
export async function readWholeFile(path: string): Promise<Uint8Array> {
  const answer = await readFile(path);
  if (answer instanceof Uint8Array) return answer;
  if (answer instanceof ArrayBuffer) return new Uint8Array(answer);
  if (Array.isArray(answer)) return Uint8Array.from(answer as number[]);
  throw new Error("the file read answered no bytes");
}
