import type { Playlist, SongId } from "../../types";

// Pure list operations. Each returns the list it was given when nothing
// changes, so an unchanged list is neither redrawn nor written again.

export function newPlaylist(): Playlist {
  return { id: crypto.randomUUID(), name: "Playlist", cover: "", songIds: [] };
}

export function withNewPlaylist(list: readonly Playlist[], created: Playlist = newPlaylist()): Playlist[] {
  return [...list, created];
}

function update(list: readonly Playlist[], id: string, change: (p: Playlist) => Playlist): Playlist[] {
  let changed = false;
  const next = list.map((p) => {
    if (p.id !== id) return p;
    const updated = change(p);
    if (updated !== p) changed = true;
    return updated;
  });
  return changed ? next : (list as Playlist[]);
}

export function renamed(list: readonly Playlist[], id: string, text: string): Playlist[] {
  const name = text.trim();
  if (name === "") return list as Playlist[];
  return update(list, id, (p) => (p.name === name ? p : { ...p, name }));
}

export function withCover(list: readonly Playlist[], id: string, cover: string): Playlist[] {
  return update(list, id, (p) => (p.cover === cover ? p : { ...p, cover }));
}

export function withSong(list: readonly Playlist[], id: string, songId: SongId): Playlist[] {
  return update(list, id, (p) => (p.songIds.includes(songId) ? p : { ...p, songIds: [...p.songIds, songId] }));
}

export function withoutSong(list: readonly Playlist[], id: string, songId: SongId): Playlist[] {
  return update(list, id, (p) => (p.songIds.includes(songId) ? { ...p, songIds: p.songIds.filter((s) => s !== songId) } : p));
}

export function moved(list: readonly Playlist[], id: string, from: number, to: number): Playlist[] {
  return update(list, id, (p) => {
    const n = p.songIds.length;
    if (from === to || from < 0 || to < 0 || from >= n || to >= n) return p;
    const songIds = [...p.songIds];
    const [songId] = songIds.splice(from, 1);
    songIds.splice(to, 0, songId!);
    return { ...p, songIds };
  });
}

export function withoutPlaylist(list: readonly Playlist[], id: string): Playlist[] {
  return list.some((p) => p.id === id) ? list.filter((p) => p.id !== id) : (list as Playlist[]);
}

export interface PlaybackStart {
  queue: SongId[];
  index: number;
}

function libraryIndexOf(library: readonly { id: SongId }[], songId: SongId): number {
  return library.findIndex((s) => s.id === songId);
}

/** A whole playlist starts at its first id, and only when the library holds that track. */
export function playlistStart(playlist: Playlist | undefined, library: readonly { id: SongId }[]): PlaybackStart | null {
  if (!playlist || playlist.songIds.length === 0) return null;
  const index = libraryIndexOf(library, playlist.songIds[0]!);
  return index === -1 ? null : { queue: [...playlist.songIds], index };
}

export function trackStart(playlist: Playlist, library: readonly { id: SongId }[], songId: SongId): PlaybackStart | null {
  const index = libraryIndexOf(library, songId);
  return index === -1 ? null : { queue: [...playlist.songIds], index };
}

export interface RowBox {
  top: number;
  height: number;
}

/**
 * Where a dragged row belongs: the first position whose drawn row has its
 * vertical midpoint below the pointer, else the last position. Ids without a
 * row on screen keep their positions but are never a target of their own.
 */
export function dropTarget(order: readonly SongId[], boxOf: (songId: SongId) => RowBox | null, pointerY: number): number {
  for (let i = 0; i < order.length; i++) {
    const box = boxOf(order[i]!);
    if (box && pointerY < box.top + box.height / 2) return i;
  }
  return order.length - 1;
}
