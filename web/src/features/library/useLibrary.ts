import { useCallback, useRef, useState } from "react";
import type { Song, SongId } from "../../types";
import { supabase } from "../../backend/supabase";
import { favoriteIdsOf, fetchLibraryRows, mergeFavorites, toggleFavoriteIn } from "./library";
import { readFavoriteIds, writeFavoriteIds } from "../../storage/settings";
import { useLatest } from "../../ui/useLatest";

export interface LibraryState {
  library: Song[];
  loadLibrary: () => Promise<void>;
  toggleFavorite: (id: SongId) => void;
  /** Makes every load that is still under way drop its answer (sign-out). */
  discardPendingLoads: () => void;
  /** Sign-out: no rows of the last account, now or from a load still under way. */
  clear: () => void;
}

export function useLibrary(username: string): LibraryState {
  const [library, setLibrary] = useState<Song[]>([]);
  const usernameRef = useRef(username);
  useLatest(usernameRef, username);
  // Loads are numbered; an answer is applied only if no later load has
  // answered and no sign-out came after it was sent, so one account's rows
  // never reach the next account's library.
  const lastSent = useRef(0);
  const lastAnswered = useRef(0);
  const discardedUpTo = useRef(0);

  const loadLibrary = useCallback(async () => {
    const name = usernameRef.current;
    if (name === "") return;
    const ticket = ++lastSent.current;
    const rows = await fetchLibraryRows(supabase, name);
    if (ticket <= lastAnswered.current || ticket <= discardedUpTo.current || usernameRef.current !== name) return;
    lastAnswered.current = ticket;
    // The favourites are read when the answer lands, not when it was asked
    // for: a heart clicked meanwhile is already in storage and must count.
    if (rows) setLibrary(mergeFavorites(rows, readFavoriteIds()));
  }, []);

  const discardPendingLoads = useCallback(() => {
    discardedUpTo.current = lastSent.current;
  }, []);

  const toggleFavorite = useCallback((id: SongId) => {
    setLibrary((current) => {
      const next = toggleFavoriteIn(current, id);
      writeFavoriteIds(favoriteIdsOf(next));
      return next;
    });
  }, []);

  const clear = useCallback(() => {
    discardPendingLoads();
    setLibrary([]);
  }, [discardPendingLoads]);

  return { library, loadLibrary, toggleFavorite, discardPendingLoads, clear };
}
