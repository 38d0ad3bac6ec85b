import { useLayoutEffect, useRef } from "react";
import type { Playlist, Song, SongId } from "../../types";
import { hexToRgba } from "../../ui/format";
import { RowPlayButton } from "../../ui/RowPlayButton";
import { useRowWindow, type RowBox } from "../../ui/useRowWindow";

export interface PlaylistTrackListProps {
  playlist: Playlist;
  library: readonly Song[];
  currentSong: Song | undefined;
  accentColor: string;
  draggingSongId: SongId | null;
  /** Enters a drawn row under its song id, and clears it with null. */
  rowRefs: React.RefObject<Map<SongId, HTMLElement>>;
  /** Set to where a row stands by song id, drawn or not, for a drag past the drawn rows. */
  rowPlaces?: React.RefObject<((songId: SongId) => RowBox | null) | null>;
  onPlaySong: (song: Song) => void;
  onRemoveSong: (songId: SongId) => void;
  onStartDrag: (songId: SongId) => void;
}

function keyOf(id: SongId): string {
  return `${typeof id}:${id}`;
}

export function PlaylistTrackList(props: PlaylistTrackListProps) {
  // The Ref ending tells the hook lint that writing through it is no change of a prop.
  const { playlist, library, currentSong, accentColor, draggingSongId, rowRefs, rowPlaces: rowPlacesRef } = props;
  const byId = new Map<SongId, Song>();
  for (const song of library) if (!byId.has(song.id)) byId.set(song.id, song);
  const seen = new Set<string>();
  const rows: { songId: SongId; song: Song; key: string }[] = [];
  for (const songId of playlist.songIds) {
    const song = byId.get(songId);
    const key = keyOf(songId);
    // Only stored data edited by hand can repeat an id; it gets one row, at its first place.
    if (!song || seen.has(key)) continue;
    seen.add(key);
    rows.push({ songId, song, key });
  }
  const listRef = useRef<HTMLUListElement>(null);
  // A long playlist draws only the rows around the scrolled area.
  const keyOfRow = (index: number) => rows[index]!.key;
  const { drawRows, style, onFocus, onBlur, placeOf } = useRowWindow(rows.length, listRef, keyOfRow);
  const rowIndex = new Map<string, number>();
  rows.forEach((row, index) => rowIndex.set(row.key, index));
  useLayoutEffect(() => {
    if (!rowPlacesRef) return;
    rowPlacesRef.current = (songId) => {
      const index = rowIndex.get(keyOf(songId));
      return index === undefined ? null : placeOf(index);
    };
    return () => {
      rowPlacesRef.current = null;
    };
  });
  if (playlist.songIds.length === 0) {
    return (
      <ul className="song-list">
        <p style={{ color: "#888", marginTop: "20px" }}>Még üres a lista. Adj hozzá zenéket a gombbal.</p>
      </ul>
    );
  }

  return (
    <ul className="song-list" ref={listRef} style={style} onFocus={onFocus} onBlur={onBlur}>
      {drawRows((index) => {
        const { songId, song } = rows[index]!;
        const active = currentSong !== undefined && currentSong.id === song.id;
        return (
          <li
            ref={(row) => {
              if (!row) return;
              rowRefs.current.set(songId, row);
              return () => {
                if (rowRefs.current.get(songId) === row) rowRefs.current.delete(songId);
              };
            }}
            className={"song-row" + (active ? " active" : "") + (draggingSongId === songId ? " dragging" : "")}
            style={active ? { color: accentColor, background: hexToRgba(accentColor, 0.2) } : undefined}
            onClick={() => props.onPlaySong(song)}
          >
            <div
              className="drag-handle"
              title="Húzd az átrendezéshez"
              onMouseDown={(e) => {
                e.stopPropagation();
                // Pressing starts a drag, never a text selection.
                e.preventDefault();
                props.onStartDrag(songId);
              }}
            >
              ⠿
            </div>
            <RowPlayButton onPlay={() => props.onPlaySong(song)} />
            <div className="cover">{song.cover_url ? <img src={song.cover_url} alt="" /> : <span>🎵</span>}</div>
            <div className="song-info">
              <span className="song-title" style={{ fontWeight: active ? "bold" : "normal" }}>
                {song.title}
              </span>
              <span className="song-artist">{song.artist}</span>
            </div>
            <button
              type="button"
              className="fav-btn active"
              onClick={(e) => {
                e.stopPropagation();
                props.onRemoveSong(songId);
              }}
            >
              ✕
            </button>
          </li>
        );
      })}
    </ul>
  );
}
