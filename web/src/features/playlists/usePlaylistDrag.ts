import { useCallback, useEffect, useRef, type Dispatch, type SetStateAction } from "react";
import type { Playlist, SongId } from "../../types";
import { dropTarget } from "./playlists";
import type { RowBox } from "../../ui/useRowWindow";
import { useLatest } from "../../ui/useLatest";

export interface PlaylistDragInput {
  playlists: readonly Playlist[];
  setDraggingSongId: Dispatch<SetStateAction<SongId | null>>;
  moveSongInPlaylist(id: string, from: number, to: number): void;
}

export interface PlaylistDrag {
  /** Song id -> its drawn row in the open playlist. */
  playlistRowRefs: React.RefObject<Map<SongId, HTMLElement>>;
  /** Song id -> where its row stands when it is not drawn (a long playlist draws a window of rows). */
  playlistRowPlaces: React.RefObject<((songId: SongId) => RowBox | null) | null>;
  startPlaylistDrag(playlistId: string, songId: SongId): void;
}

function clearSelection() {
  const selection = document.getSelection();
  if (selection && selection.rangeCount > 0) selection.removeAllRanges();
}

export function usePlaylistDrag({ playlists, setDraggingSongId, moveSongInPlaylist }: PlaylistDragInput): PlaylistDrag {
  const playlistRowRefs = useRef(new Map<SongId, HTMLElement>());
  const playlistRowPlaces = useRef<((songId: SongId) => RowBox | null) | null>(null);
  // Updated after commit, so the order read here is the one the rows show.
  const drawn = useRef(playlists);
  const move = useRef(moveSongInPlaylist);
  useLatest(drawn, playlists);
  useLatest(move, moveSongInPlaylist);

  const stopDrag = useRef<(() => void) | null>(null);
  useEffect(() => () => stopDrag.current?.(), []);

  const startPlaylistDrag = useCallback(
    (playlistId: string, songId: SongId) => {
      stopDrag.current?.();
      setDraggingSongId(songId);
      let pointerY = 0;
      let frame: number | null = null;
      // The list a move was made against; until a render replaces it the rows
      // still stand in the old order, and measuring them would move twice.
      let movedFrom: readonly Playlist[] | null = null;

      const step = () => {
        frame = null;
        if (movedFrom !== null && drawn.current === movedFrom) {
          frame = requestAnimationFrame(step);
          return;
        }
        movedFrom = null;
        const order = drawn.current.find((p) => p.id === playlistId)?.songIds ?? [];
        const target = dropTarget(
          order,
          (id) => {
            const row = playlistRowRefs.current.get(id);
            // The pointer may lie past the drawn rows; the rows there still have their places.
            if (!row) return playlistRowPlaces.current?.(id) ?? null;
            const rect = row.getBoundingClientRect();
            return { top: rect.top, height: rect.height };
          },
          pointerY,
        );
        const from = order.indexOf(songId);
        if (from !== -1 && from !== target) {
          movedFrom = drawn.current;
          move.current(playlistId, from, target);
        }
      };
      const onMove = (event: MouseEvent) => {
        pointerY = event.clientY;
        if (frame === null) frame = requestAnimationFrame(step);
      };
      // A drag over the rows would otherwise select their text as it goes.
      const noSelection = (event: Event) => event.preventDefault();
      const stop = () => {
        if (frame !== null) cancelAnimationFrame(frame);
        frame = null;
        document.removeEventListener("mousemove", onMove);
        document.removeEventListener("mouseup", stop);
        document.removeEventListener("selectstart", noSelection);
        clearSelection();
        stopDrag.current = null;
        setDraggingSongId(null);
      };
      clearSelection();
      document.addEventListener("selectstart", noSelection);
      document.addEventListener("mousemove", onMove);
      document.addEventListener("mouseup", stop);
      stopDrag.current = stop;
    },
    [setDraggingSongId],
  );

  return { playlistRowRefs, playlistRowPlaces, startPlaylistDrag };
}
