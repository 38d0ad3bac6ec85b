import type { Playlist, View } from "../../types";
import { hexToRgba } from "../../ui/format";
import { Icon, type IconName } from "../../ui/Icon";

export interface MenuItem {
  id: Exclude<View, "playlists">;
  name: string;
  icon: IconName;
}

export const menuItems: readonly MenuItem[] = [
  { id: "home", name: "Felfedezés", icon: "home" },
  { id: "songs", name: "Zenék", icon: "music" },
  { id: "favorites", name: "Kedvencek", icon: "heart" },
];

export interface SidebarProps {
  accentColor: string;
  activeView: View;
  selectedPlaylistId: string | null;
  onChangeView: (view: View) => void;
  playlists: readonly Pick<Playlist, "id" | "name">[];
  onAddPlaylist: () => void;
  onSelectPlaylist: (id: string) => void;
}

export function Sidebar({
  accentColor,
  activeView,
  selectedPlaylistId,
  onChangeView,
  playlists,
  onAddPlaylist,
  onSelectPlaylist,
}: SidebarProps) {
  return (
    <div className="sidebar">
      <div className="sidebar-brand">
        <img className="sidebar-logo" src="/tavro-mark.svg" alt="" />
        <h2 className="sidebar-title">Tavro</h2>
      </div>
      <span className="sidebar-section-label">Könyvtár</span>
      <div className="sidebar-menu">
        {menuItems.map((item) => {
          const active = activeView === item.id;
          return (
            <div
              key={item.id}
              className={"sidebar-item" + (active ? " active" : "")}
              style={{
                color: active ? accentColor : "#b3b3b3",
                background: active ? hexToRgba(accentColor, 0.15) : "transparent",
              }}
              onClick={() => onChangeView(item.id)}
            >
              <span className="sidebar-icon">
                <Icon name={item.icon} size={17} />
              </span>
              <span>{item.name}</span>
            </div>
          );
        })}
      </div>
      <div className="sidebar-section-heading">
        <span className="sidebar-section-label">Lejátszási listák</span>
        <button type="button" className="sidebar-add-playlist" title="Új lejátszási lista" onClick={onAddPlaylist}>
          <Icon name="plus" size={14} />
        </button>
      </div>
      <div className="sidebar-playlists">
        {playlists.map((playlist) => (
          <button
            type="button"
            key={playlist.id}
            className={
              "sidebar-item sidebar-playlist-item" +
              (activeView === "playlists" && selectedPlaylistId === playlist.id ? " active" : "")
            }
            onClick={() => onSelectPlaylist(playlist.id)}
          >
            <span className="sidebar-icon">
              <Icon name="library" size={15} />
            </span>
            <span>{playlist.name}</span>
          </button>
        ))}
      </div>
    </div>
  );
}
