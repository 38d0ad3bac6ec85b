// Native file picks for the profile picture and the main background. A
// cancelled, refused or unavailable dialog yields null: the caller changes
// nothing and shows nothing.
import { convertFileSrc, invoke } from "../../shell";

export const PICTURE_EXTENSIONS = ["png", "jpg", "jpeg", "webp", "gif"] as const;
export const BACKGROUND_EXTENSIONS = ["png", "jpg", "jpeg", "webp", "gif", "mp4", "webm", "mov"] as const;
const VIDEO_EXTENSIONS = new Set(["mp4", "webm", "mov"]);

async function pickOnePath(filterName: string, extensions: readonly string[]): Promise<string | null> {
  try {
    const answer = await invoke<unknown>("plugin:dialog|open", {
      options: { multiple: false, filters: [{ name: filterName, extensions: [...extensions] }] },
    });
    return typeof answer === "string" && answer !== "" ? answer : null;
  } catch {
    return null;
  }
}

/** The text after the path's last dot, lower-cased; a dot in a folder name counts too. */
export function isVideoPath(path: string): boolean {
  const dot = path.lastIndexOf(".");
  return dot !== -1 && VIDEO_EXTENSIONS.has(path.slice(dot + 1).toLowerCase());
}

export interface PickedBackground {
  url: string;
  isVideo: boolean;
}

export async function pickBackgroundFile(): Promise<PickedBackground | null> {
  const path = await pickOnePath("Háttér", BACKGROUND_EXTENSIONS);
  if (path === null) return null;
  return { url: convertFileSrc(path), isVideo: isVideoPath(path) };
}

/** The local-file URL of the picked picture. */
export async function pickProfilePicture(): Promise<string | null> {
  const path = await pickOnePath("Profilkép", PICTURE_EXTENSIONS);
  return path === null ? null : convertFileSrc(path);
}
