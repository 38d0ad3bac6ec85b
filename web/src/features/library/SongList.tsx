import { memo, useCallback, useMemo, useRef } from "react";
import type { Song, SongId } from "../../types";
import { hexToRgba } from "../../ui/format";
import { hideBrokenImage } from "../../ui/hideBrokenImage";
import { RowPlayButton } from "../../ui/RowPlayButton";
import { useRowWindow } from "../../ui/useRowWindow";

export interface SongListProps {
  songs: readonly Song[];
  library: readonly Song[];
  emptyText: string;
  currentIndex: number;
  accentColor: string;
  onPlaySong: (song: Song) => void;
  onToggleFavorite: (id: SongId) => void;
}


interface SongRowProps {
  song: Song;
  position: number;
  active: boolean;
  accentColor: string;
  onPlaySong: (song: Song) => void;
  onToggleFavorite: (id: SongId) => void;
}

// Rows are memoised so a search keystroke over a large library only touches
// the rows that come and go.
const SongRow = memo(function SongRow({ song, position, active, accentColor, onPlaySong, onToggleFavorite }: SongRowProps) {
  return (
    <li
      className={"song-row" + (active ? " active" : "")}
      style={active ? { color: accentColor, background: hexToRgba(accentColor, 0.2) } : undefined}
      onClick={() => onPlaySong(song)}
    >
      <RowPlayButton onPlay={() => onPlaySong(song)} />
      <span className="song-index">{position + 1}</span>
      <div className="cover">
        {song.cover_url ? <img src={song.cover_url} alt="" onError={hideBrokenImage} /> : <span>🎵</span>}
      </div>
      <div className="song-info">
        <span className="song-title" style={{ fontWeight: active ? "bold" : "normal" }}>
          {song.title}
        </span>
        <span className="song-artist">
          {song.artist}
          {" · feltöltötte: "}
          {song.uploaded_by}
          {song.is_private ? " · 🔒" : ""}
        </span>
      </div>
      <button
        type="button"
        className={"fav-btn" + (song.favorite ? " active" : "")}
        onClick={(e) => {
          e.stopPropagation();
          onToggleFavorite(song.id);
        }}
      >
        {song.favorite ? "♥" : "♡"}
      </button>
    </li>
  );
});

// Memoised: the page re-renders on every playback-position report, which changes nothing here.
export const SongList = memo(function SongList({
  songs,
  library,
  emptyText,
  currentIndex,
  accentColor,
  onPlaySong,
  onToggleFavorite,
}: SongListProps) {
  const positions = useMemo(() => {
    const map = new Map<SongId, number>();
    library.forEach((song, index) => {
      if (!map.has(song.id)) map.set(song.id, index);
    });
    return map;
  }, [library]);
  const listRef = useRef<HTMLUListElement>(null);
  // A long list draws only the rows around the scrolled area.
  const keyOf = useCallback((index: number) => String(songs[index]!.id), [songs]);
  const { drawRows, style, onFocus, onBlur } = useRowWindow(songs.length, listRef, keyOf);
  return (
    <ul className="song-list" ref={listRef} style={style} onFocus={onFocus} onBlur={onBlur}>
      {songs.length === 0 ? (
        <p style={{ color: "#888", marginTop: "20px" }}>{emptyText}</p>
      ) : (
        drawRows((index) => {
          const song = songs[index]!;
          const position = positions.get(song.id) ?? -1;
          return (
            <SongRow
              song={song}
              position={position}
              active={position === currentIndex}
              accentColor={accentColor}
              onPlaySong={onPlaySong}
              onToggleFavorite={onToggleFavorite}
            />
          );
        })
      )}
    </ul>
  );
});
