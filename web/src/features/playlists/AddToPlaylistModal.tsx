import { useRef } from "react";
import type { Playlist, Song, SongId } from "../../types";
import { DialogFrame } from "../../ui/DialogFrame";
import { useRowWindow } from "../../ui/useRowWindow";

export interface AddToPlaylistModalProps {
  playlist: Playlist;
  library: readonly Song[];
  onAddSong: (songId: SongId) => void;
  onClose: () => void;
}

export function AddToPlaylistModal({ playlist, library, onAddSong, onClose }: AddToPlaylistModalProps) {
  const inPlaylist = new Set<SongId>(playlist.songIds);
  const listRef = useRef<HTMLUListElement>(null);
  // A long library draws only the rows around the dialog's scrolled area.
  // The place names a row: a library may hold one id twice.
  const keyOf = (index: number) => `${typeof library[index]!.id}:${library[index]!.id}:${index}`;
  const { drawRows, style, onFocus, onBlur } = useRowWindow(library.length, listRef, keyOf);
  return (
    <DialogFrame className="modal" style={{ width: "380px", maxHeight: "70vh", overflowY: "auto" }} onClose={onClose}>
      <h3 className="modal-title">Zene hozzáadása a listához</h3>
      <ul className="song-list" ref={listRef} style={{ marginTop: "4px", ...style }} onFocus={onFocus} onBlur={onBlur}>
        {library.length === 0 ? (
          <p style={{ color: "#888" }}>Nincs még feltöltött zene.</p>
        ) : (
          drawRows((index) => {
            const song = library[index]!;
            const contained = inPlaylist.has(song.id);
            return (
              <li
                className="song-row"
                style={{ opacity: contained ? 0.5 : 1 }}
                onClick={() => {
                  if (!contained) onAddSong(song.id);
                }}
              >
                <div className="cover">{song.cover_url ? <img src={song.cover_url} alt="" /> : <span>🎵</span>}</div>
                <div className="song-info">
                  <span className="song-title">{song.title}</span>
                  <span className="song-artist">{song.artist}</span>
                </div>
                <span style={{ fontSize: "18px" }}>{contained ? "✓" : "+"}</span>
              </li>
            );
          })
        )}
      </ul>
      <div className="modal-actions">
        <button type="button" className="btn" onClick={onClose}>
          Kész
        </button>
      </div>
    </DialogFrame>
  );
}
