import { invoke } from ".";

const AUDIO_FILTERS = [{ name: "Music", extensions: ["mp3", "wav", "flac", "ogg"] }];
const IMAGE_FILTERS = [{ name: "Images", extensions: ["png", "jpg", "jpeg", "webp", "gif"] }];

/** The audio files picked in the open dialog; empty when the dialog was closed without a choice. */
export async function pickAudioFiles(): Promise<string[]> {
  const answer = await invoke<unknown>("plugin:dialog|open", { options: { multiple: true, filters: AUDIO_FILTERS } });
  if (typeof answer === "string") return answer === "" ? [] : [answer];
  if (Array.isArray(answer)) return answer.filter((p): p is string => typeof p === "string" && p !== "");
  return [];
}

/** The one image picked in the open dialog, or null. */
export async function pickImageFile(): Promise<string | null> {
  const answer = await invoke<unknown>("plugin:dialog|open", { options: { multiple: false, filters: IMAGE_FILTERS } });
  return typeof answer === "string" && answer !== "" ? answer : null;
}

/** A whole file's bytes; only paths picked in a dialog are readable. */
export async function readWholeFile(path: string): Promise<Uint8Array> {
  const answer = await invoke<unknown>("plugin:fs|read_file", { path, options: undefined });
  if (answer instanceof Uint8Array) return answer;
  if (answer instanceof ArrayBuffer) return new Uint8Array(answer);
  if (Array.isArray(answer)) return Uint8Array.from(answer as number[]);
  throw new Error("the file read answered no bytes");
}
