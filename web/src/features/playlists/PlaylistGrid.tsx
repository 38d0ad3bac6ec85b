import type { Playlist } from "../../types";

export interface PlaylistGridProps {
  playlists: readonly Playlist[];
  onSelectPlaylist: (id: string) => void;
  onPlayPlaylist: (id: string) => void;
  onPickCover: (id: string) => void;
  onDeletePlaylist: (id: string) => void;
}

/** A button on a card whose click must not also open the card. */
function cardAction(action: () => void) {
  return (event: React.MouseEvent) => {
    event.stopPropagation();
    action();
  };
}

export function PlaylistGrid({ playlists, onSelectPlaylist, onPlayPlaylist, onPickCover, onDeletePlaylist }: PlaylistGridProps) {
  return (
    <div className="playlist-grid">
      {playlists.length === 0 ? (
        <p style={{ color: "#888" }}>Még nincs playlisted. Hozz létre egyet a + gombbal.</p>
      ) : (
        playlists.map((playlist) => (
          <div key={playlist.id} className="playlist-card" onClick={() => onSelectPlaylist(playlist.id)}>
            <div className="playlist-cover">
              {playlist.cover !== "" ? <img src={playlist.cover} alt="" /> : <span style={{ fontSize: "28px" }}>🎵</span>}
              <button
                type="button"
                className="playlist-play-overlay"
                title="Lejátszás"
                onClick={cardAction(() => onPlayPlaylist(playlist.id))}
              >
                {"▶\uFE0F"}
              </button>
              <div className="playlist-card-actions">
                <button type="button" title="Borítókép módosítása" onClick={cardAction(() => onPickCover(playlist.id))}>
                  📷
                </button>
                <button type="button" title="Playlist törlése" onClick={cardAction(() => onDeletePlaylist(playlist.id))}>
                  ✕
                </button>
              </div>
            </div>
            <div className="playlist-name">{playlist.name}</div>
            <div className="playlist-count">{playlist.songIds.length} zene</div>
          </div>
        ))
      )}
    </div>
  );
}
