import { useRef, useState } from "react";
import { Icon } from "../../ui/Icon";
import { DialogFrame } from "../../ui/DialogFrame";
import { pickProfilePicture } from "../appearance/appearancePickers";

export interface ProfileModalProps {
  accentColor: string;
  onAccentColorChange(color: string): void;
  onSelectBg(): void;
  bgImage: string;
  onClearBg(): void;
  username: string;
  /** The shown name: the profile name, or the user name when none is set. */
  profileName: string;
  profilePic: string;
  /** `name` null keeps the stored profile name as it is (picture changes). */
  onUpdateProfile(name: string | null, pic: string): void;
  dockedMode: boolean;
  onToggleDockedMode(): void;
  onLogout(): void;
  onClose(): void;
}

function initialOf(name: string): string {
  const first = Array.from(name)[0];
  return first === undefined ? "?" : first.toUpperCase();
}

export function ProfileModal(props: ProfileModalProps) {
  const { accentColor, bgImage, username, profileName, profilePic, dockedMode, onUpdateProfile } = props;
  const [editing, setEditing] = useState(false);
  const [draft, setDraft] = useState(profileName);
  // Enter or Escape closes the editor; a blur that follows must not save again.
  const editorOpen = useRef(false);

  const openEditor = () => {
    setDraft(profileName);
    editorOpen.current = true;
    setEditing(true);
  };
  const saveName = () => {
    if (!editorOpen.current) return;
    editorOpen.current = false;
    const name = draft.trim();
    if (name !== "") onUpdateProfile(name, profilePic);
    setEditing(false);
  };
  const cancelEdit = () => {
    editorOpen.current = false;
    setDraft(profileName);
    setEditing(false);
  };

  const pickPicture = async () => {
    const url = await pickProfilePicture();
    if (url !== null) onUpdateProfile(null, url);
  };

  return (
    <DialogFrame className="profile-modal" onClose={props.onClose}>
      <div className="profile-hero">
        <div className="profile-pic-wrap" title="Profilkép módosítása" onClick={() => void pickPicture()}>
          {profilePic !== "" ? (
            <img className="profile-pic" src={profilePic} alt="" />
          ) : (
            <div className="profile-pic profile-pic-placeholder" style={{ background: accentColor }}>
              {initialOf(profileName)}
            </div>
          )}
          <div className="profile-pic-overlay">
            <Icon name="camera" size={20} />
          </div>
        </div>
        <div className="profile-name-row">
          {editing ? (
            <input
              type="text"
              className="profile-name-input"
              autoFocus
              value={draft}
              onChange={(e) => setDraft(e.target.value)}
              onBlur={saveName}
              onKeyDown={(e) => {
                if (e.key === "Enter") saveName();
                else if (e.key === "Escape") cancelEdit();
              }}
            />
          ) : (
            <>
              <span className="profile-name">{profileName}</span>
              <button type="button" className="profile-name-edit" title="Név módosítása" onClick={openEditor}>
                ✎
              </button>
            </>
          )}
        </div>
        <div className="profile-email">{username}</div>
        <div className="profile-pic-actions">
          <button type="button" className="btn" onClick={() => void pickPicture()}>
            📷 Kép választása
          </button>
          {profilePic !== "" && (
            <button type="button" className="btn" onClick={() => onUpdateProfile(null, "")}>
              ✕ Kép törlése
            </button>
          )}
        </div>
      </div>

      <div className="profile-section">
        <div className="profile-section-title">🎨 Megjelenés</div>
        <div className="shop-item">
          <div className="shop-item-info">
            <span className="shop-item-title">Szín választás</span>
            <span className="shop-item-desc">Az alkalmazás kiemelő színének megváltoztatása.</span>
          </div>
          <div className="skin-picker">
            <input
              type="color"
              value={accentColor}
              title="Alkalmazás színének változtatása"
              onChange={(e) => props.onAccentColorChange(e.target.value)}
            />
          </div>
        </div>
        <div className="shop-item">
          <div className="shop-item-info">
            <span className="shop-item-title">Háttér</span>
            <span className="shop-item-desc">Egyéni háttérkép vagy videó beállítása a fő nézethez.</span>
          </div>
          <div className="profile-bg-actions">
            <button type="button" className="btn" onClick={props.onSelectBg}>
              🖼️ Kiválasztás
            </button>
            {bgImage !== "" && (
              <button type="button" className="btn" title="Háttér eltávolítása" onClick={props.onClearBg}>
                ✕
              </button>
            )}
          </div>
        </div>
        <div className="shop-item">
          <div className="shop-item-info">
            <span className="shop-item-title">Kompakt lejátszó mód</span>
            <span className="shop-item-desc">Jobb oldali panelként jelenik meg a lejátszó a zenelista mellett.</span>
          </div>
          <div
            className={"shop-switch" + (dockedMode ? " on" : "")}
            style={dockedMode ? { background: accentColor } : undefined}
            onClick={props.onToggleDockedMode}
          >
            <div className="shop-switch-thumb" />
          </div>
        </div>
      </div>

      <div className="profile-section">
        <div className="profile-section-title">⚙️ Fiók</div>
        <button type="button" className="btn profile-logout" onClick={props.onLogout}>
          <Icon name="logout" size={15} /> Kijelentkezés
        </button>
      </div>

      <div className="modal-actions">
        <button type="button" className="btn" onClick={props.onClose}>
          Bezárás
        </button>
      </div>
    </DialogFrame>
  );
}
