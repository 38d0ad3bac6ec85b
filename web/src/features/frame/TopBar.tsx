import type { View } from "../../types";
import { Icon } from "../../ui/Icon";

export interface TopBarProps {
  activeView: View;
  selectedPlaylistId: string | null;
  searchQuery: string;
  onSearchChange: (query: string) => void;
  displayName: string;
  profilePic: string;
  onOpenProfile: () => void;
  onAddSong: () => void;
  onAddPlaylist: () => void;
  onClosePlaylist: () => void;
  onAddToPlaylist: () => void;
}

// The bar lies inside the root that sets the user's colour as --accent.
const ACCENT_FILL = { background: "var(--accent)" };

export function topBarTitle(activeView: View, selectedPlaylistId: string | null): string {
  switch (activeView) {
    case "home":
      return "Kezdőlap";
    case "songs":
      return "Zenék";
    case "favorites":
      return "Kedvencek";
    case "playlists":
      return selectedPlaylistId === null ? "Playlists" : "";
  }
}

export function TopBar(props: TopBarProps) {
  const { activeView, selectedPlaylistId, searchQuery, onSearchChange, displayName, profilePic } = props;
  const searchable = activeView === "songs" || activeView === "favorites";
  return (
    <div className="top-bar">
      <div className="top-bar-title">
        <h1>{topBarTitle(activeView, selectedPlaylistId)}</h1>
      </div>
      {searchable ? (
        <div className="search-center">
          <div className="search-box-wrap">
            <span className="search-icon">
              <Icon name="search" size={15} />
            </span>
            <input
              type="text"
              className="search-input"
              placeholder="Keresés cím vagy előadó szerint..."
              value={searchQuery}
              onChange={(e) => onSearchChange(e.target.value)}
            />
            {searchQuery !== "" && (
              <button type="button" className="search-clear-btn" title="Keresés törlése" onClick={() => onSearchChange("")}>
                ✕
              </button>
            )}
          </div>
        </div>
      ) : (
        <div className="search-placeholder"></div>
      )}
      <div className="top-bar-actions">
        <button type="button" className="topbar-profile-btn" title="Profil megnyitása" onClick={props.onOpenProfile}>
          <div className="topbar-profile-avatar" style={ACCENT_FILL}>
            {profilePic !== "" ? <img src={profilePic} alt="" /> : <span>{displayName !== "" ? Array.from(displayName)[0]!.toUpperCase() : "?"}</span>}
          </div>
          <span className="topbar-profile-name">{displayName}</span>
        </button>
        {activeView !== "playlists" ? (
          <button type="button" className="btn btn-primary" style={ACCENT_FILL} onClick={props.onAddSong}>
            + Zene hozzáadása
          </button>
        ) : selectedPlaylistId === null ? (
          <button type="button" className="btn btn-primary" style={ACCENT_FILL} onClick={props.onAddPlaylist}>
            + Add Playlist
          </button>
        ) : (
          <>
            <button type="button" className="btn" onClick={props.onClosePlaylist}>
              ← Vissza
            </button>
            <button type="button" className="btn btn-primary" style={ACCENT_FILL} onClick={props.onAddToPlaylist}>
              + Zene hozzáadása a listához
            </button>
          </>
        )}
      </div>
    </div>
  );
}
