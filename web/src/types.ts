import type { SongId } from "./storage/settings";

export type { SongId, Playlist } from "./storage/settings";

// The `songs` columns an upload writes; the backend adds the id and the time.
export interface NewSongRow {
  title: string;
  artist: string;
  uploaded_by: string;
  file_url: string;
  cover_url: string;
  is_private: boolean;
}

// One `songs` row as the page holds it, plus the page-side favourite flag.
export interface Song extends NewSongRow {
  id: SongId;
  created_at: string;
  favorite: boolean;
  [column: string]: unknown;
}

export type View = "home" | "songs" | "favorites" | "playlists";
