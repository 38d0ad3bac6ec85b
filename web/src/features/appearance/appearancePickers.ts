// Native file picks for the profile picture and the main background. A
// cancelled, refused or unavailable dialog yields null: the caller changes
// nothing and shows nothing.
import { convertFileSrc, IMAGE_EXTENSIONS, pickOnePath, VIDEO_EXTENSIONS } from "../../shell";

export const PICTURE_EXTENSIONS = IMAGE_EXTENSIONS;
export const BACKGROUND_EXTENSIONS = [...IMAGE_EXTENSIONS, ...VIDEO_EXTENSIONS] as const;
const VIDEO_EXTENSION_SET = new Set<string>(VIDEO_EXTENSIONS);

async function pickOrNull(filterName: string, extensions: readonly string[]): Promise<string | null> {
  try {
    return await pickOnePath(filterName, extensions);
  } catch {
    return null;
  }
}

/** The text after the path's last dot, lower-cased; a dot in a folder name counts too. */
export function isVideoPath(path: string): boolean {
  const dot = path.lastIndexOf(".");
  return dot !== -1 && VIDEO_EXTENSION_SET.has(path.slice(dot + 1).toLowerCase());
}

export interface PickedBackground {
  url: string;
  isVideo: boolean;
}

export async function pickBackgroundFile(): Promise<PickedBackground | null> {
  const path = await pickOrNull("Háttér", BACKGROUND_EXTENSIONS);
  if (path === null) return null;
  return { url: convertFileSrc(path), isVideo: isVideoPath(path) };
}

/** The local-file URL of the picked picture. */
export async function pickProfilePicture(): Promise<string | null> {
  const path = await pickOrNull("Profilkép", PICTURE_EXTENSIONS);
  return path === null ? null : convertFileSrc(path);
}
