import type { SongId } from "./storage/settings";

export type { SongId, Playlist } from "./storage/settings";

// One `songs` row as the page holds it, plus the page-side favourite flag.
export interface Song {
  id: SongId;
  title: string;
  artist: string;
  uploaded_by: string;
  file_url: string;
  cover_url: string;
  is_private: boolean;
  created_at: string;
  favorite: boolean;
  [column: string]: unknown;
}

export type View = "home" | "songs" | "favorites" | "playlists";
