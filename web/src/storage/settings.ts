// The machine-local settings. Every key is shared by all accounts that sign
// in through this web view, so nothing here is tied to a session.

export const SETTINGS_KEYS = {
  bgImage: "zarvik_bg_image",
  bgIsVideo: "zarvik_bg_is_video",
  accentColor: "zarvik_accent_color",
  profileName: "zarvik_profile_name",
  profilePic: "zarvik_profile_pic",
  dockedMode: "zarvik_docked_mode",
  playlists: "zarvik_playlists",
  favorites: "zarvik_favorites",
} as const;

export const DEFAULT_ACCENT = "#7c5cff";

export type SongId = string | number;

export interface Playlist {
  id: string;
  name: string;
  cover: string;
  songIds: SongId[];
}

function storage(): Storage | null {
  try {
    return typeof window !== "undefined" ? window.localStorage : null;
  } catch {
    return null;
  }
}

function readRaw(key: string): string | null {
  try {
    return storage()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

// A refused write (storage full or blocked) must not break the page; the
// in-memory state stays the working copy.
function writeRaw(key: string, value: string): void {
  try {
    storage()?.setItem(key, value);
  } catch {
    /* kept in memory only */
  }
}

export function removeKey(key: string): void {
  try {
    storage()?.removeItem(key);
  } catch {
    /* nothing stored to remove */
  }
}

export function readText(key: string, fallback = ""): string {
  const value = readRaw(key);
  return value === null || value === "" ? fallback : value;
}

export function writeText(key: string, value: string): void {
  writeRaw(key, value);
}

export function readFlag(key: string): boolean {
  return readRaw(key) === "true";
}

// What the colour input gives; anything else (a hand edit, megabytes of text) would reach
// every inline style of the page.
const ACCENT_PATTERN = /^#[0-9a-fA-F]{6}$/;

export function readAccent(): string {
  const value = readRaw(SETTINGS_KEYS.accentColor);
  return value !== null && ACCENT_PATTERN.test(value) ? value : DEFAULT_ACCENT;
}

export function writeFlag(key: string, on: boolean): void {
  writeRaw(key, on ? "true" : "false");
}

// Only outside tampering can leave something other than a JSON array here;
// such a value reads as empty rather than breaking the start of the page.
export function readCollection(key: string): unknown[] {
  const value = readRaw(key);
  if (value === null || value === "") return [];
  try {
    const parsed: unknown = JSON.parse(value);
    return Array.isArray(parsed) ? parsed : [];
  } catch {
    return [];
  }
}

export function writeCollection(key: string, items: readonly unknown[]): void {
  writeRaw(key, JSON.stringify(items));
}

function isSongId(value: unknown): value is SongId {
  return typeof value === "string" || typeof value === "number";
}

export function readFavoriteIds(): SongId[] {
  return readCollection(SETTINGS_KEYS.favorites).filter(isSongId);
}

export function writeFavoriteIds(ids: readonly SongId[]): void {
  writeCollection(SETTINGS_KEYS.favorites, ids);
}

interface StoredPlaylist {
  id: string;
  name: string;
  cover: string;
  songIds: unknown[];
}

function isPlaylist(value: unknown): value is StoredPlaylist {
  if (typeof value !== "object" || value === null) return false;
  const p = value as Record<string, unknown>;
  return typeof p.id === "string" && typeof p.name === "string" && typeof p.cover === "string" && Array.isArray(p.songIds);
}

// One hand-edited id that is neither text nor number costs only that id:
// the playlist stays, and so the first write after start keeps it too.
export function readPlaylists(): Playlist[] {
  return readCollection(SETTINGS_KEYS.playlists)
    .filter(isPlaylist)
    .map((p) => ({ id: p.id, name: p.name, cover: p.cover, songIds: p.songIds.filter(isSongId) }));
}

export function writePlaylists(playlists: readonly Playlist[]): void {
  // Member order of the stored records is fixed: id, name, cover, songIds.
  writeCollection(
    SETTINGS_KEYS.playlists,
    playlists.map((p) => ({ id: p.id, name: p.name, cover: p.cover, songIds: p.songIds })),
  );
}

export interface StoredSettings {
  bgImage: string;
  bgIsVideo: boolean;
  accentColor: string;
  profileName: string;
  profilePic: string;
  dockedMode: boolean;
  playlists: Playlist[];
}

export function readStoredSettings(): StoredSettings {
  return {
    bgImage: readText(SETTINGS_KEYS.bgImage),
    bgIsVideo: readFlag(SETTINGS_KEYS.bgIsVideo),
    accentColor: readAccent(),
    profileName: readText(SETTINGS_KEYS.profileName),
    profilePic: readText(SETTINGS_KEYS.profilePic),
    dockedMode: readFlag(SETTINGS_KEYS.dockedMode),
    playlists: readPlaylists(),
  };
}
