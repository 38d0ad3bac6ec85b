import type { Song, SongId } from "../types";
import { hexToRgba } from "../lib/format";

export interface SongListProps {
  songs: readonly Song[];
  library: readonly Song[];
  emptyText: string;
  currentIndex: number;
  accentColor: string;
  onPlaySong: (song: Song) => void;
  onToggleFavorite: (id: SongId) => void;
}

function hideBrokenImage(event: React.SyntheticEvent<HTMLImageElement>) {
  event.currentTarget.style.display = "none";
}

export function SongList({ songs, library, emptyText, currentIndex, accentColor, onPlaySong, onToggleFavorite }: SongListProps) {
  const positions = new Map<SongId, number>();
  library.forEach((song, index) => {
    if (!positions.has(song.id)) positions.set(song.id, index);
  });
  return (
    <ul className="song-list">
      {songs.length === 0 ? (
        <p style={{ color: "#888", marginTop: "20px" }}>{emptyText}</p>
      ) : (
        songs.map((song) => {
          const position = positions.get(song.id) ?? -1;
          const active = position === currentIndex;
          return (
            <li
              key={String(song.id)}
              className={"song-row" + (active ? " active" : "")}
              style={active ? { color: accentColor, background: hexToRgba(accentColor, 0.2) } : undefined}
              onClick={() => onPlaySong(song)}
            >
              <button
                type="button"
                className="row-play-btn"
                title="Lejátszás"
                onClick={(e) => {
                  e.stopPropagation();
                  onPlaySong(song);
                }}
              >
                {"▶\uFE0F"}
              </button>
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
        })
      )}
    </ul>
  );
}

export default SongList;
