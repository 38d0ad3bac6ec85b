import { useRef } from "react";
import type { Playlist } from "../../types";

export interface PlaylistHeaderProps {
  playlist: Playlist;
  editingName: boolean;
  nameDraft: string;
  onStartEditName: (name: string) => void;
  onNameDraftChange: (text: string) => void;
  /** Renames to the draft and closes the editor. */
  onCommitName: () => void;
  onCancelName: () => void;
  onPickCover: () => void;
}

export function PlaylistHeader(props: PlaylistHeaderProps) {
  const { playlist, editingName, nameDraft } = props;
  // Enter and Escape close the editor themselves; a blur that follows as the
  // input goes away must not rename a second time, or after Escape at all.
  const settled = useRef(false);

  return (
    <div className="playlist-header">
      <div className="playlist-header-cover" onClick={props.onPickCover}>
        {playlist.cover !== "" ? <img src={playlist.cover} alt="" /> : <span style={{ fontSize: "32px" }}>🎵</span>}
        <div className="playlist-header-cover-overlay">
          <div className="playlist-header-edit-icon">✎</div>
          <span>Fénykép választása</span>
        </div>
      </div>
      <div
        className="playlist-header-name-box"
        onClick={() => {
          settled.current = false;
          props.onStartEditName(playlist.name ?? "");
        }}
      >
        {editingName ? (
          <input
            className="playlist-header-name-input"
            autoFocus
            value={nameDraft}
            onChange={(e) => props.onNameDraftChange(e.target.value)}
            onClick={(e) => e.stopPropagation()}
            onKeyDown={(e) => {
              if (e.key === "Enter") {
                settled.current = true;
                props.onCommitName();
              } else if (e.key === "Escape") {
                settled.current = true;
                props.onCancelName();
              }
            }}
            onBlur={() => {
              if (settled.current) return;
              settled.current = true;
              props.onCommitName();
            }}
          />
        ) : (
          <>
            <span className="playlist-header-name-text">{playlist.name}</span>
            <span className="playlist-header-name-edit-hint">✎ Név módosítása</span>
          </>
        )}
      </div>
    </div>
  );
}
