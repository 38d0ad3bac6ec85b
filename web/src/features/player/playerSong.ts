import type { SongId } from "./queue";

/** What the player reads of a track. */
export interface PlayerSong {
  id: SongId;
  title: string;
  artist: string;
  file_url: string;
  cover_url: string;
}
