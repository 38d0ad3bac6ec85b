import { useCallback, useMemo, type Dispatch, type SetStateAction } from "react";
import type { Playlist, SongId } from "../../types";
import { convertFileSrc, pickImageFile } from "../../shell";
import { moved, renamed, withCover, withSong, withoutPlaylist, withoutSong } from "./playlists";

export interface PlaylistActions {
  renamePlaylist(id: string, text: string): void;
  addSongToPlaylist(id: string, songId: SongId): void;
  removeSongFromPlaylist(id: string, songId: SongId): void;
  moveSongInPlaylist(id: string, from: number, to: number): void;
  pickPlaylistCover(id: string): Promise<void>;
  deletePlaylist(id: string): void;
}

// Every change goes through the state updater, so it lands on the latest list
// and a late dialog answer never undoes what happened meanwhile.
export function usePlaylistActions(
  setPlaylists: Dispatch<SetStateAction<Playlist[]>>,
  setSelectedPlaylistId: Dispatch<SetStateAction<string | null>>,
): PlaylistActions {
  const pickPlaylistCover = useCallback(
    async (id: string) => {
      let picked: string | null;
      try {
        picked = await pickImageFile();
      } catch {
        return; // a failed dialog is as good as a cancelled one
      }
      if (picked === null) return;
      const cover = convertFileSrc(picked);
      setPlaylists((list) => withCover(list, id, cover));
    },
    [setPlaylists],
  );

  return useMemo(
    () => ({
      renamePlaylist: (id, text) => setPlaylists((list) => renamed(list, id, text)),
      addSongToPlaylist: (id, songId) => setPlaylists((list) => withSong(list, id, songId)),
      removeSongFromPlaylist: (id, songId) => setPlaylists((list) => withoutSong(list, id, songId)),
      moveSongInPlaylist: (id, from, to) => setPlaylists((list) => moved(list, id, from, to)),
      pickPlaylistCover,
      deletePlaylist: (id) => {
        setPlaylists((list) => withoutPlaylist(list, id));
        setSelectedPlaylistId((open) => (open === id ? null : open));
      },
    }),
    [setPlaylists, setSelectedPlaylistId, pickPlaylistCover],
  );
}
