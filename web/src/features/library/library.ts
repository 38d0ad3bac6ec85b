import type { SupabaseClient } from "@supabase/supabase-js";
import type { Song, SongId, View } from "../../types";
import { libraryFilter } from "../account/account";

export type SongRow = Omit<Song, "favorite"> & { id: SongId };

export function mergeFavorites(rows: readonly SongRow[], favoriteIds: readonly SongId[]): Song[] {
  // A Set keeps the merge linear; it compares like === for these ids (1 and "1" differ).
  const favorites = new Set<SongId>(favoriteIds);
  return rows.map((row) => ({ ...row, favorite: favorites.has(row.id) }) as Song);
}

// A hosted backend answers at most this many rows per select, so the library comes in pages.
export const LIBRARY_PAGE_ROWS = 1000;

// Null when the backend refused any page or gave no rows; the caller keeps what it has.
export async function fetchLibraryRows(
  client: SupabaseClient,
  username: string,
  pageRows: number = LIBRARY_PAGE_ROWS,
): Promise<SongRow[] | null> {
  const rows: SongRow[] = [];
  try {
    for (let from = 0; ; from += pageRows) {
      // The id breaks ties between equal upload times, so no row moves across a page boundary.
      const { data, error } = await client
        .from("songs")
        .select("*")
        .or(libraryFilter(username))
        .order("created_at", { ascending: true })
        .order("id", { ascending: true })
        .range(from, from + pageRows - 1);
      if (error || !Array.isArray(data)) return null;
      for (const row of data as SongRow[]) rows.push(row);
      // A page shorter than asked is the last one.
      if (data.length < pageRows) return rows;
    }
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
