import type { Song } from "../types";

export function makeSong(id: number | string, extra: Partial<Song> = {}): Song {
  return {
    id,
    title: `Title ${id}`,
    artist: `Artist ${id}`,
    uploaded_by: "alex",
    file_url: `http://files.test/${id}.mp3`,
    cover_url: "",
    is_private: false,
    created_at: `2024-01-01T00:00:${String(id).padStart(2, "0")}Z`,
    favorite: false,
    ...extra,
  };
}

export function makeLibrary(n: number): Song[] {
  return Array.from({ length: n }, (_, i) => makeSong(i + 1));
}
