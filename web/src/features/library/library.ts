import type { SupabaseClient } from "@supabase/supabase-js";
import type { Song, SongId, View } from "../../types";
import { libraryFilter } from "../account/account";

export type SongRow = Omit<Song, "favorite"> & { id: SongId };

// Columns whose values many rows repeat (an uploader's tracks, an artist's, one cover for an
// album). The parsed answer holds a copy of such a string in every row; a large library keeps
// one of each instead.
const SHARED_COLUMNS = ["artist", "uploaded_by", "cover_url"] as const;

export function mergeFavorites(rows: readonly SongRow[], favoriteIds: readonly SongId[]): Song[] {
  // A Set keeps the merge linear; it compares like === for these ids (1 and "1" differ).
  const favorites = new Set<SongId>(favoriteIds);
  const held = new Map<string, string>();
  return rows.map((row) => {
    const song = { ...row, favorite: favorites.has(row.id) } as Song;
    for (const column of SHARED_COLUMNS) {
      const value = song[column];
      if (typeof value !== "string") continue;
      const first = held.get(value);
      if (first === undefined) held.set(value, value);
      else song[column] = first;
    }
    return song;
  });
}

// A hosted backend answers at most this many rows per select, so the library comes in pages.
export const LIBRARY_PAGE_ROWS = 1000;

// Pages asked for at once once the first answer has told how many rows there are: enough to
// overlap the round trips, few enough not to crowd the backend's connections.
export const LIBRARY_PAGES_AT_ONCE = 4;

// Null when the backend refused any page or gave no rows; the caller keeps what it has.
export async function fetchLibraryRows(
  client: SupabaseClient,
  username: string,
  pageRows: number = LIBRARY_PAGE_ROWS,
  pagesAtOnce: number = LIBRARY_PAGES_AT_ONCE,
): Promise<SongRow[] | null> {
  // The id breaks ties between equal upload times, so no row moves across a page boundary.
  const pageFrom = (from: number, counted = false) =>
    client
      .from("songs")
      .select("*", counted ? { count: "exact" } : undefined)
      .or(libraryFilter(username))
      .order("created_at", { ascending: true })
      .order("id", { ascending: true })
      .range(from, from + pageRows - 1);
  try {
    const first = await pageFrom(0, true);
    if (first.error || !Array.isArray(first.data)) return null;
    const rows = first.data as SongRow[];
    if (rows.length < pageRows) return rows;
    if (typeof first.count === "number") {
      const pages = await fetchPages(pageFrom, pageRows, first.count, pagesAtOnce);
      if (!pages) return null;
      for (const page of pages) for (const row of page) rows.push(row);
      return rows;
    }
    // Without a count, page by page: a page shorter than asked is the last one.
    for (let from = pageRows; ; from += pageRows) {
      const { data, error } = await pageFrom(from);
      if (error || !Array.isArray(data)) return null;
      for (const row of data as SongRow[]) rows.push(row);
      if (data.length < pageRows) return rows;
    }
  } catch {
    return null;
  }
}

type PageAnswer = PromiseLike<{ data: unknown; error: unknown }>;

// The pages after the first, a few in flight at a time, each kept in its place.
async function fetchPages(
  pageFrom: (from: number) => PageAnswer,
  pageRows: number,
  total: number,
  pagesAtOnce: number,
): Promise<SongRow[][] | null> {
  const offsets: number[] = [];
  for (let from = pageRows; from < total; from += pageRows) offsets.push(from);
  const pages: SongRow[][] = new Array<SongRow[]>(offsets.length);
  let next = 0;
  let failed = false;
  const worker = async () => {
    while (!failed && next < offsets.length) {
      const k = next++;
      const { data, error } = await pageFrom(offsets[k]!);
      if (error || !Array.isArray(data)) {
        failed = true;
        return;
      }
      pages[k] = data as SongRow[];
    }
  };
  await Promise.all(Array.from({ length: Math.max(1, Math.min(pagesAtOnce, offsets.length)) }, worker));
  return failed ? null : pages;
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
