import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { Song } from "./types";
import { usernameOf } from "./features/account/account";
import { signOutHere } from "./features/account/signOut";
import { useSession } from "./features/account/useSession";
import { useLibrary } from "./features/library/useLibrary";
import { visibleSongsOf } from "./features/library/library";
import { readStoredSettings } from "./storage/settings";
import { useLatest } from "./ui/useLatest";
import { usePersonalSettings } from "./features/appearance/usePersonalSettings";
import { useView } from "./features/frame/useView";
import { TitleBar } from "./features/frame/TitleBar";
import { UpdaterNotice } from "./features/frame/UpdaterNotice";
import { Sidebar } from "./features/frame/Sidebar";
import { Login } from "./features/account/Login";
import { TopBar } from "./features/frame/TopBar";
import { HomeDashboard } from "./features/library/HomeDashboard";
import { SongList } from "./features/library/SongList";
import { NextCard } from "./features/player/NextCard";
import { usePlayer } from "./features/player/usePlayer";
import { PlayerBar } from "./features/player/PlayerBar";
import { playlistStart, trackStart } from "./features/playlists/playlists";
import { usePlaylists } from "./features/playlists/usePlaylists";
import { PlaylistGrid } from "./features/playlists/PlaylistGrid";
import { PlaylistHeader } from "./features/playlists/PlaylistHeader";
import { PlaylistTrackList } from "./features/playlists/PlaylistTrackList";
import { AddToPlaylistModal } from "./features/playlists/AddToPlaylistModal";
import { DockedPlayer } from "./features/player/DockedPlayer";
import { ProfileModal } from "./features/account/ProfileModal";
import { BackgroundLayers } from "./features/appearance/BackgroundLayers";
import { AddSongModal } from "./features/add-track/AddSongModal";

export function App() {
  // Local settings are read once, when App is first created.
  const [stored] = useState(readStoredSettings);
  const settings = usePersonalSettings(stored);
  const { accentColor, dockedMode } = settings;
  // Taken apart at the call: the hook lint reads every member of an object that holds a ref as a ref.
  const {
    activeView,
    selectedPlaylistId,
    setSelectedPlaylistId,
    searchQuery,
    setSearchQuery,
    scroll: { box: scrollBox },
    changeView,
    showPlaylistGrid,
    selectPlaylist,
    closePlaylist,
  } = useView();
  const lists = usePlaylists(stored.playlists, setSelectedPlaylistId);
  const { playlists } = lists;

  const signedOutRef = useRef<() => void>(() => {});
  const { session, sessionLoaded, clearSession } = useSession(() => signedOutRef.current());
  const username = usernameOf(session);
  const { library, loadLibrary, toggleFavorite, discardPendingLoads, clear: clearLibrary } = useLibrary(username);
  const player = usePlayer({ library });
  const { resetForSignOut } = player;

  const [addSongOpen, setAddSongOpen] = useState(false);
  const [profileOpen, setProfileOpen] = useState(false);
  const [addToPlaylistOpen, setAddToPlaylistOpen] = useState(false);

  // However a session ends, it ends alike: none of that account's rows stay, no track
  // goes on playing, and the next account does not find the profile dialog open.
  const endOfSession = useCallback(() => {
    clearLibrary();
    resetForSignOut();
    setProfileOpen(false);
  }, [clearLibrary, resetForSignOut]);
  useLatest(signedOutRef, endOfSession);

  useEffect(() => {
    if (session && username !== "") void loadLibrary();
  }, [session, username, loadLibrary]);

  const logout = useCallback(async () => {
    discardPendingLoads();
    await signOutHere();
    clearSession();
    endOfSession();
  }, [discardPendingLoads, clearSession, endOfSession]);

  const { createPlaylist } = lists;
  const onAddPlaylist = useCallback(() => {
    showPlaylistGrid();
    createPlaylist();
  }, [showPlaylistGrid, createPlaylist]);

  // Kept between renders: a search keystroke re-renders the page.
  const visibleSongs = useMemo(() => visibleSongsOf(library, activeView, searchQuery), [library, activeView, searchQuery]);
  const displayName = settings.profileName !== "" ? settings.profileName : username;
  const { currentSong, nextSong } = player;
  const openPlaylist = selectedPlaylistId === null ? undefined : playlists.find((p) => p.id === selectedPlaylistId);
  const playPlaylist = (id: string) => {
    const start = playlistStart(playlists.find((p) => p.id === id), library);
    if (start) player.startPlayback(start.queue, start.index);
  };
  const playFromOpenPlaylist = (song: Song) => {
    const start = openPlaylist && trackStart(openPlaylist, library, song.id);
    if (start) player.startPlayback(start.queue, start.index);
  };

  // Read through a ref so the start callbacks stay the same between renders
  // and the memoised track rows are not redrawn on every keystroke.
  const startInput = { library, visibleSongs, startPlayback: player.startPlayback };
  const latest = useRef(startInput);
  useLatest(latest, startInput);
  const startSong = useCallback((song: Song, fromFavorites: boolean) => {
    const { library, visibleSongs, startPlayback } = latest.current;
    const index = library.findIndex((s) => s.id === song.id);
    if (index === -1) return;
    startPlayback(fromFavorites ? visibleSongs.map((s) => s.id) : null, index);
  }, []);
  const startFromLibrary = useCallback((song: Song) => startSong(song, false), [startSong]);
  const startFromFavorites = useCallback((song: Song) => startSong(song, true), [startSong]);

  if (!sessionLoaded || !session) {
    return (
      <>
        <TitleBar />
        <UpdaterNotice />
        {sessionLoaded && <Login accentColor={accentColor} />}
      </>
    );
  }

  const docked = dockedMode && currentSong !== undefined;
  return (
    <div
      className={"app app-page-" + activeView + (docked ? " app-docked" : "")}
      style={{ "--accent": accentColor } as React.CSSProperties}
    >
      <TitleBar />
      <UpdaterNotice />
      <div className="app-body">
        <div className="sidebar-wrap">
          <Sidebar
            accentColor={accentColor}
            activeView={activeView}
            selectedPlaylistId={selectedPlaylistId}
            playlists={playlists}
            onChangeView={changeView}
            onAddPlaylist={onAddPlaylist}
            onSelectPlaylist={selectPlaylist}
          />
          {nextSong && <NextCard song={nextSong} />}
        </div>
        <main className="main-content">
          <BackgroundLayers bgImage={settings.bgImage} bgIsVideo={settings.bgIsVideo} coverUrl={currentSong?.cover_url} />
          <div className="content-inner" ref={scrollBox}>
            <TopBar
              activeView={activeView}
              selectedPlaylistId={selectedPlaylistId}
              searchQuery={searchQuery}
              onSearchChange={setSearchQuery}
              displayName={displayName}
              profilePic={settings.profilePic}
              onOpenProfile={() => setProfileOpen(true)}
              onAddSong={() => setAddSongOpen(true)}
              onAddPlaylist={createPlaylist}
              onClosePlaylist={closePlaylist}
              onAddToPlaylist={() => setAddToPlaylistOpen(true)}
            />
            {activeView === "home" && (
              <HomeDashboard
                library={library}
                onPlaySong={startFromLibrary}
                onSeeAll={() => changeView("songs")}
              />
            )}
            {activeView === "playlists" && selectedPlaylistId === null && (
              <PlaylistGrid
                playlists={playlists}
                onSelectPlaylist={setSelectedPlaylistId}
                onPlayPlaylist={playPlaylist}
                onPickCover={(id) => void lists.pickPlaylistCover(id)}
                onDeletePlaylist={lists.deletePlaylist}
              />
            )}
            {activeView === "playlists" && openPlaylist && (
              <>
                <PlaylistHeader
                  playlist={openPlaylist}
                  editingName={lists.editingPlaylistName}
                  nameDraft={lists.playlistNameDraft}
                  onStartEditName={lists.startEditingName}
                  onNameDraftChange={lists.setPlaylistNameDraft}
                  onCommitName={() => lists.commitName(openPlaylist.id)}
                  onCancelName={lists.cancelEditingName}
                  onPickCover={() => void lists.pickPlaylistCover(openPlaylist.id)}
                />
                <PlaylistTrackList
                  playlist={openPlaylist}
                  library={library}
                  currentSong={currentSong}
                  accentColor={accentColor}
                  draggingSongId={lists.draggingSongId}
                  rowRefs={lists.playlistRowRefs}
                  rowPlaces={lists.playlistRowPlaces}
                  onPlaySong={playFromOpenPlaylist}
                  onRemoveSong={(songId) => lists.removeSongFromPlaylist(openPlaylist.id, songId)}
                  onStartDrag={(songId) => lists.startPlaylistDrag(openPlaylist.id, songId)}
                />
              </>
            )}
            {(activeView === "songs" || activeView === "favorites") && (
              <SongList
                songs={visibleSongs}
                library={library}
                emptyText={activeView === "favorites" ? "Még nincs kedvenc zenéd." : "Adj hozzá zenét a + gombbal."}
                currentIndex={player.currentIndex}
                accentColor={accentColor}
                onPlaySong={activeView === "favorites" ? startFromFavorites : startFromLibrary}
                onToggleFavorite={toggleFavorite}
              />
            )}
          </div>
        </main>
        {dockedMode && currentSong && (
          <DockedPlayer
            song={currentSong}
            nextSong={nextSong}
            accentColor={accentColor}
            transport={player.transport}
            onClose={settings.closeDockedMode}
            onSeek={player.seekFromDock}
          />
        )}
      </div>
      {profileOpen && (
        <ProfileModal
          accentColor={accentColor}
          onAccentColorChange={settings.setAccentColor}
          onSelectBg={() => void settings.pickBackground()}
          bgImage={settings.bgImage}
          onClearBg={settings.clearBackground}
          username={username}
          profileName={displayName}
          profilePic={settings.profilePic}
          onUpdateProfile={settings.updateProfile}
          dockedMode={dockedMode}
          onToggleDockedMode={settings.toggleDockedMode}
          onLogout={() => void logout()}
          onClose={() => setProfileOpen(false)}
        />
      )}
      {!dockedMode && (
        <PlayerBar song={currentSong} transport={player.transport} onSeek={player.seekFromBar} />
      )}
      {player.audio}
      {addSongOpen && (
        <AddSongModal
          accentColor={accentColor}
          uploadedBy={username}
          onCancel={() => setAddSongOpen(false)}
          onAdded={() => {
            setAddSongOpen(false);
            void loadLibrary();
          }}
        />
      )}
      {addToPlaylistOpen && openPlaylist && (
        <AddToPlaylistModal
          playlist={openPlaylist}
          library={library}
          onAddSong={(songId) => lists.addSongToPlaylist(openPlaylist.id, songId)}
          onClose={() => setAddToPlaylistOpen(false)}
        />
      )}
    </div>
  );
}
