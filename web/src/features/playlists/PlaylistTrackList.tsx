import type { Playlist, Song, SongId } from "../../types";
import { hexToRgba } from "../../ui/format";

export interface PlaylistTrackListProps {
  playlist: Playlist;
  library: readonly Song[];
  currentSong: Song | undefined;
  accentColor: string;
  draggingSongId: SongId | null;
  /** Enters a drawn row under its song id, and clears it with null. */
  rowRefs: React.RefObject<Map<SongId, HTMLElement>>;
  onPlaySong: (song: Song) => void;
  onRemoveSong: (songId: SongId) => void;
  onStartDrag: (songId: SongId) => void;
}

function keyOf(id: SongId): string {
  return `${typeof id}:${id}`;
}

export function PlaylistTrackList(props: PlaylistTrackListProps) {
  const { playlist, library, currentSong, accentColor, draggingSongId, rowRefs } = props;
  if (playlist.songIds.length === 0) {
    return (
      <ul className="song-list">
        <p style={{ color: "#888", marginTop: "20px" }}>Még üres a lista. Adj hozzá zenéket a gombbal.</p>
      </ul>
    );
  }
  const byId = new Map<SongId, Song>();
  for (const song of library) if (!byId.has(song.id)) byId.set(song.id, song);
  const seen = new Set<string>();

  return (
    <ul className="song-list">
      {playlist.songIds.map((songId) => {
        const song = byId.get(songId);
        const key = keyOf(songId);
        // Only stored data edited by hand can repeat an id; it gets one row, at its first place.
        if (!song || seen.has(key)) return null;
        seen.add(key);
        const active = currentSong !== undefined && currentSong.id === song.id;
        return (
          <li
            key={key}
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
                props.onStartDrag(songId);
              }}
            >
              ⠿
            </div>
            <button
              type="button"
              className="row-play-btn"
              title="Lejátszás"
              onClick={(e) => {
                e.stopPropagation();
                props.onPlaySong(song);
              }}
            >
              {"▶\uFE0F"}
            </button>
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
