import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { Playlist, Song, SongId, View } from "./types";
import { usernameOf } from "./features/account/account";
import { signOutHere } from "./features/account/signOut";
import { useSession } from "./features/account/useSession";
import { useLibrary } from "./features/library/useLibrary";
import { visibleSongsOf } from "./features/library/library";
import { newPlaylist } from "./features/playlists/playlists";
import { SETTINGS_KEYS, readStoredSettings, removeKey, writeFlag, writePlaylists, writeText } from "./storage/settings";
import { pickBackgroundFile } from "./features/appearance/appearancePickers";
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
import { usePlaylistActions } from "./features/playlists/usePlaylistActions";
import { usePlaylistDrag } from "./features/playlists/usePlaylistDrag";
import { PlaylistGrid } from "./features/playlists/PlaylistGrid";
import { PlaylistHeader } from "./features/playlists/PlaylistHeader";
import { PlaylistTrackList } from "./features/playlists/PlaylistTrackList";
import { AddToPlaylistModal } from "./features/playlists/AddToPlaylistModal";
import { DockedPlayer } from "./features/player/DockedPlayer";
import { ProfileModal } from "./features/account/ProfileModal";
import { BackgroundLayers } from "./features/appearance/BackgroundLayers";
import { AddSongModal } from "./features/add-track/AddSongModal";
import { useViewScrollReset } from "./features/frame/useViewScrollReset";

export function App() {
  // Local settings are read once, when App is first created.
  const [stored] = useState(readStoredSettings);
  const [accentColor, setAccentColor] = useState(stored.accentColor);
  const [bgImage, setBgImage] = useState(stored.bgImage);
  const [bgIsVideo, setBgIsVideo] = useState(stored.bgIsVideo);
  const [profileName, setProfileName] = useState(stored.profileName);
  const [profilePic, setProfilePic] = useState(stored.profilePic);
  const [dockedMode, setDockedMode] = useState(stored.dockedMode);
  const [playlists, setPlaylists] = useState<Playlist[]>(stored.playlists);

  const signedOutRef = useRef<() => void>(() => {});
  const { session, sessionLoaded, clearSession } = useSession(() => signedOutRef.current());
  const username = usernameOf(session);
  const { library, setLibrary, loadLibrary, toggleFavorite, discardPendingLoads } = useLibrary(username);

  const [activeView, setActiveView] = useState<View>("home");
  const [selectedPlaylistId, setSelectedPlaylistId] = useState<string | null>(null);
  const [searchQuery, setSearchQuery] = useState("");
  const [addSongOpen, setAddSongOpen] = useState(false);
  const [profileOpen, setProfileOpen] = useState(false);
  const [addToPlaylistOpen, setAddToPlaylistOpen] = useState(false);
  const [editingPlaylistName, setEditingPlaylistName] = useState(false);
  const [playlistNameDraft, setPlaylistNameDraft] = useState("");
  const [draggingSongId, setDraggingSongId] = useState<SongId | null>(null);
  const playlistActions = usePlaylistActions(setPlaylists, setSelectedPlaylistId);
  const { playlistRowRefs, startPlaylistDrag } = usePlaylistDrag({
    playlists,
    setDraggingSongId,
    moveSongInPlaylist: playlistActions.moveSongInPlaylist,
  });

  const [currentIndex, setCurrentIndex] = useState(0);
  const [queue, setQueue] = useState<SongId[] | null>(null);
  const [isPlaying, setIsPlaying] = useState(false);
  const player = usePlayer({ library, currentIndex, setCurrentIndex, queue, setQueue, isPlaying, setIsPlaying });

  // However a session ends, nothing of that account stays for the next one:
  // not its rows, not its queue, and no track goes on playing.
  const endOfSession = useCallback(() => {
    discardPendingLoads();
    setLibrary([]);
    setQueue(null);
    setCurrentIndex(0);
    setIsPlaying(false);
  }, [discardPendingLoads, setLibrary]);
  signedOutRef.current = endOfSession;

  useEffect(() => writeText(SETTINGS_KEYS.accentColor, accentColor), [accentColor]);
  useEffect(() => writeFlag(SETTINGS_KEYS.dockedMode, dockedMode), [dockedMode]);
  useEffect(() => writePlaylists(playlists), [playlists]);
  useEffect(() => {
    if (bgImage === "") return;
    writeText(SETTINGS_KEYS.bgImage, bgImage);
    writeFlag(SETTINGS_KEYS.bgIsVideo, bgIsVideo);
  }, [bgImage, bgIsVideo]);

  useEffect(() => {
    if (session && username !== "") void loadLibrary();
  }, [session, username, loadLibrary]);

  const logout = useCallback(async () => {
    discardPendingLoads();
    await signOutHere();
    clearSession();
    endOfSession();
  }, [discardPendingLoads, clearSession, endOfSession]);

  // Picture changes pass null as the name, so an account without a profile
  // name keeps showing its own user name. The name is read through a ref
  // because a picture dialog answers after later renders.
  const profileNameNow = useRef(profileName);
  profileNameNow.current = profileName;
  const updateProfile = (name: string | null, pic: string) => {
    const nextName = name ?? profileNameNow.current;
    setProfileName(nextName);
    setProfilePic(pic);
    writeText(SETTINGS_KEYS.profileName, nextName);
    if (pic !== "") writeText(SETTINGS_KEYS.profilePic, pic);
    else removeKey(SETTINGS_KEYS.profilePic);
  };
  const pickBackground = async () => {
    const picked = await pickBackgroundFile();
    if (picked === null) return;
    setBgIsVideo(picked.isVideo);
    setBgImage(picked.url);
  };
  const clearBackground = () => {
    setBgImage("");
    removeKey(SETTINGS_KEYS.bgImage);
  };
  // Closed with the sign-out, so the next account does not find it open.
  const logoutFromProfile = async () => {
    await logout();
    setProfileOpen(false);
  };

  const createPlaylist = useCallback(() => {
    setPlaylists((current) => [...current, newPlaylist()]);
  }, []);

  const viewScroll = useViewScrollReset(activeView + "\u0000" + (selectedPlaylistId ?? ""));
  const { toTop } = viewScroll;
  const onChangeView = useCallback((view: View) => {
    toTop();
    setSelectedPlaylistId(null);
    setActiveView(view);
  }, [toTop]);
  const onAddPlaylist = useCallback(() => {
    toTop();
    createPlaylist();
    setSelectedPlaylistId(null);
    setActiveView("playlists");
  }, [createPlaylist, toTop]);
  const onSelectPlaylist = useCallback((id: string) => {
    toTop();
    setSelectedPlaylistId(id);
    setActiveView("playlists");
  }, [toTop]);

  // Kept between renders: playback-position reports re-render the page many times a second.
  const visibleSongs = useMemo(() => visibleSongsOf(library, activeView, searchQuery), [library, activeView, searchQuery]);
  const displayName = profileName !== "" ? profileName : username;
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
  const latest = useRef({ library, visibleSongs, startPlayback: player.startPlayback });
  latest.current = { library, visibleSongs, startPlayback: player.startPlayback };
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
  const transport = {
    isPlaying,
    isShuffle: player.isShuffle,
    repeatMode: player.repeatMode,
    currentTime: player.currentTime,
    duration: player.duration,
    volume: player.volume,
    playbackFailed: player.playbackFailed,
    onTogglePlay: player.togglePlay,
    onSkip: player.skip,
    onToggleShuffle: player.toggleShuffle,
    onToggleRepeat: player.cycleRepeat,
    onVolumeChange: player.changeVolume,
  };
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
            onChangeView={onChangeView}
            onAddPlaylist={onAddPlaylist}
            onSelectPlaylist={onSelectPlaylist}
          />
          {nextSong && <NextCard song={nextSong} />}
        </div>
        <main className="main-content">
          <BackgroundLayers bgImage={bgImage} bgIsVideo={bgIsVideo} coverUrl={currentSong?.cover_url} />
          <div className="content-inner" ref={viewScroll.box}>
            <TopBar
              activeView={activeView}
              selectedPlaylistId={selectedPlaylistId}
              searchQuery={searchQuery}
              onSearchChange={setSearchQuery}
              accentColor={accentColor}
              displayName={displayName}
              profilePic={profilePic}
              onOpenProfile={() => setProfileOpen(true)}
              onAddSong={() => setAddSongOpen(true)}
              onAddPlaylist={createPlaylist}
              onClosePlaylist={() => setSelectedPlaylistId(null)}
              onAddToPlaylist={() => setAddToPlaylistOpen(true)}
            />
            {activeView === "home" && (
              <HomeDashboard
                library={library}
                onPlaySong={startFromLibrary}
                onSeeAll={() => {
                  toTop();
                  setActiveView("songs");
                }}
              />
            )}
            {activeView === "playlists" && selectedPlaylistId === null && (
              <PlaylistGrid
                playlists={playlists}
                onSelectPlaylist={setSelectedPlaylistId}
                onPlayPlaylist={playPlaylist}
                onPickCover={(id) => void playlistActions.pickPlaylistCover(id)}
                onDeletePlaylist={playlistActions.deletePlaylist}
              />
            )}
            {activeView === "playlists" && openPlaylist && (
              <>
                <PlaylistHeader
                  playlist={openPlaylist}
                  editingName={editingPlaylistName}
                  nameDraft={playlistNameDraft}
                  onStartEditName={(name) => {
                    setPlaylistNameDraft(name);
                    setEditingPlaylistName(true);
                  }}
                  onNameDraftChange={setPlaylistNameDraft}
                  onCommitName={() => {
                    playlistActions.renamePlaylist(openPlaylist.id, playlistNameDraft);
                    setEditingPlaylistName(false);
                  }}
                  onCancelName={() => setEditingPlaylistName(false)}
                  onPickCover={() => void playlistActions.pickPlaylistCover(openPlaylist.id)}
                />
                <PlaylistTrackList
                  playlist={openPlaylist}
                  library={library}
                  currentSong={currentSong}
                  accentColor={accentColor}
                  draggingSongId={draggingSongId}
                  rowRefs={playlistRowRefs}
                  onPlaySong={playFromOpenPlaylist}
                  onRemoveSong={(songId) => playlistActions.removeSongFromPlaylist(openPlaylist.id, songId)}
                  onStartDrag={(songId) => startPlaylistDrag(openPlaylist.id, songId)}
                />
              </>
            )}
            {(activeView === "songs" || activeView === "favorites") && (
              <SongList
                songs={visibleSongs}
                library={library}
                emptyText={activeView === "favorites" ? "Még nincs kedvenc zenéd." : "Adj hozzá zenét a + gombbal."}
                currentIndex={currentIndex}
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
            {...transport}
            onClose={() => setDockedMode(false)}
            onSeek={player.seekFromDock}
          />
        )}
      </div>
      {profileOpen && (
        <ProfileModal
          accentColor={accentColor}
          onAccentColorChange={setAccentColor}
          onSelectBg={() => void pickBackground()}
          bgImage={bgImage}
          onClearBg={clearBackground}
          username={username}
          profileName={displayName}
          profilePic={profilePic}
          onUpdateProfile={updateProfile}
          dockedMode={dockedMode}
          onToggleDockedMode={() => setDockedMode((on) => !on)}
          onLogout={() => void logoutFromProfile()}
          onClose={() => setProfileOpen(false)}
        />
      )}
      {!dockedMode && (
        <PlayerBar
          song={currentSong}
          {...transport}
          onSeek={player.seekFromBar}
        />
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
          onAddSong={(songId) => playlistActions.addSongToPlaylist(openPlaylist.id, songId)}
          onClose={() => setAddToPlaylistOpen(false)}
        />
      )}
    </div>
  );
}
