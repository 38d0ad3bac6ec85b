import type { SupabaseClient } from "@supabase/supabase-js";
import type { Song, SongId, View } from "../../types";
import { libraryFilter } from "../account/account";

export type SongRow = Omit<Song, "favorite"> & { id: SongId };

export function mergeFavorites(rows: readonly SongRow[], favoriteIds: readonly SongId[]): Song[] {
  return rows.map((row) => ({ ...row, favorite: favoriteIds.includes(row.id) }) as Song);
}

// Null when the backend refused or gave no rows; the caller keeps what it has.
export async function fetchLibraryRows(client: SupabaseClient, username: string): Promise<SongRow[] | null> {
  try {
    const { data, error } = await client
      .from("songs")
      .select("*")
      .or(libraryFilter(username))
      .order("created_at", { ascending: true });
    if (error || !Array.isArray(data)) return null;
    return data as SongRow[];
  } catch {
    return null;
  }
}

export function visibleSongsOf(library: readonly Song[], activeView: View, searchQuery: string): Song[] {
  const base = activeView === "favorites" ? library.filter((s) => s.favorite) : [...library];
  const query = searchQuery.trim().toLowerCase();
  if (query === "") return base;
  return base.filter(
    (s) => String(s.title ?? "").toLowerCase().includes(query) || String(s.artist ?? "").toLowerCase().includes(query),
  );
}

export function freshlyAdded(library: readonly Song[]): Song[] {
  return library.slice(-4).reverse();
}

export function libraryPreview(library: readonly Song[]): Song[] {
  return library.slice(0, 6);
}

export function toggleFavoriteIn(library: readonly Song[], id: SongId): Song[] {
  return library.map((s) => (s.id === id ? { ...s, favorite: !s.favorite } : s));
}

export function favoriteIdsOf(library: readonly Song[]): SongId[] {
  return library.filter((s) => s.favorite).map((s) => s.id);
}
