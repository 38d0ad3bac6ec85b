import { useCallback, useEffect, useState, type Dispatch, type SetStateAction } from "react";
import type { Playlist, SongId } from "../../types";
import { writePlaylists } from "../../storage/settings";
import { withNewPlaylist } from "./playlists";
import { usePlaylistActions, type PlaylistActions } from "./usePlaylistActions";
import { usePlaylistDrag, type PlaylistDrag } from "./usePlaylistDrag";

export interface PlaylistsState extends PlaylistActions, PlaylistDrag {
  playlists: Playlist[];
  createPlaylist(): void;
  draggingSongId: SongId | null;
  /** The open playlist's name editor. */
  editingPlaylistName: boolean;
  playlistNameDraft: string;
  setPlaylistNameDraft(text: string): void;
  startEditingName(name: string): void;
  commitName(id: string): void;
  cancelEditingName(): void;
}

/** The local playlists, stored after every change, with their editing and drag state. */
export function usePlaylists(
  initial: Playlist[],
  setSelectedPlaylistId: Dispatch<SetStateAction<string | null>>,
): PlaylistsState {
  const [playlists, setPlaylists] = useState<Playlist[]>(initial);
  const [editingPlaylistName, setEditingPlaylistName] = useState(false);
  const [playlistNameDraft, setPlaylistNameDraft] = useState("");
  const [draggingSongId, setDraggingSongId] = useState<SongId | null>(null);
  const actions = usePlaylistActions(setPlaylists, setSelectedPlaylistId);
  const drag = usePlaylistDrag({ playlists, setDraggingSongId, moveSongInPlaylist: actions.moveSongInPlaylist });

  useEffect(() => writePlaylists(playlists), [playlists]);

  const createPlaylist = useCallback(() => setPlaylists((current) => withNewPlaylist(current)), []);
  const startEditingName = useCallback((name: string) => {
    setPlaylistNameDraft(name);
    setEditingPlaylistName(true);
  }, []);
  const { renamePlaylist } = actions;
  const commitName = useCallback(
    (id: string) => {
      renamePlaylist(id, playlistNameDraft);
      setEditingPlaylistName(false);
    },
    [renamePlaylist, playlistNameDraft],
  );
  const cancelEditingName = useCallback(() => setEditingPlaylistName(false), []);

  return {
    ...actions,
    ...drag,
    playlists,
    createPlaylist,
    draggingSongId,
    editingPlaylistName,
    playlistNameDraft,
    setPlaylistNameDraft,
    startEditingName,
    commitName,
    cancelEditingName,
  };
}
