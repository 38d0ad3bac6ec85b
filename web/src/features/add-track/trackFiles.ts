// Names of picked files and of the objects made from them.

/** The part after the last "/" or "\", or the whole text without either. */
export function lastPathPart(path: string): string {
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return path.slice(cut + 1);
}

/** A title from a file name: the name without its extension. */
export function guessTitle(path: string): string {
  const part = lastPathPart(path);
  const dot = part.lastIndexOf(".");
  if (dot <= 0) return part;
  return part.slice(0, dot);
}

export function extensionForMime(type: string): "png" | "webp" | "jpg" {
  if (type.includes("png")) return "png";
  if (type.includes("webp")) return "webp";
  return "jpg";
}

/** The object name of a picked file, or `fallbackPrefix` and the time when its path ends in a separator. */
export function objectNameOf(path: string, fallbackPrefix: "file_" | "cover_", now: number = Date.now()): string {
  const part = lastPathPart(path);
  return part !== "" ? part : fallbackPrefix + now;
}

// The time alone would let two uploads in one millisecond collide.
export function objectPath(folder: string, name: string, now: number = Date.now(), random: number = Math.random()): string {
  return `${folder}/${now}_${random.toString(36).slice(2)}_${name}`;
}
