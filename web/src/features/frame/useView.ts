import { useCallback, useState, type Dispatch, type SetStateAction } from "react";
import type { View } from "../../types";
import { useViewScrollReset, type ViewScroll } from "./useViewScrollReset";

export interface ViewState {
  activeView: View;
  selectedPlaylistId: string | null;
  setSelectedPlaylistId: Dispatch<SetStateAction<string | null>>;
  searchQuery: string;
  setSearchQuery(query: string): void;
  /** The scroll box the views share. */
  scroll: ViewScroll;
  /** A sidebar view entry: closes any open playlist. */
  changeView(view: View): void;
  /** The playlist grid, with no playlist open. */
  showPlaylistGrid(): void;
  selectPlaylist(id: string): void;
  closePlaylist(): void;
}

/**
 * Which view shows, and the search. Neither a change of screen nor a sign-out resets them: after
 * signing in again the user finds the view and the query as they were.
 */
export function useView(): ViewState {
  const [activeView, setActiveView] = useState<View>("home");
  const [selectedPlaylistId, setSelectedPlaylistId] = useState<string | null>(null);
  const [searchQuery, setSearchQuery] = useState("");
  const scroll = useViewScrollReset(activeView + "\u0000" + (selectedPlaylistId ?? ""));
  const { toTop } = scroll;

  const changeView = useCallback(
    (view: View) => {
      toTop();
      setSelectedPlaylistId(null);
      setActiveView(view);
    },
    [toTop],
  );
  const showPlaylistGrid = useCallback(() => changeView("playlists"), [changeView]);
  const selectPlaylist = useCallback(
    (id: string) => {
      toTop();
      setSelectedPlaylistId(id);
      setActiveView("playlists");
    },
    [toTop],
  );
  const closePlaylist = useCallback(() => setSelectedPlaylistId(null), []);

  return {
    activeView,
    selectedPlaylistId,
    setSelectedPlaylistId,
    searchQuery,
    setSearchQuery,
    scroll,
    changeView,
    showPlaylistGrid,
    selectPlaylist,
    closePlaylist,
  };
}
