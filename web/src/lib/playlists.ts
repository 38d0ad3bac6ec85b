import type { Playlist } from "../types";

export function newPlaylist(): Playlist {
  return { id: crypto.randomUUID(), name: "Playlist", cover: "", songIds: [] };
}
