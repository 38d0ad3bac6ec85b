import { useCallback, useEffect, useRef, useState } from "react";
import type { Playlist, Song, SongId, View } from "./types";
import { supabase } from "./lib/supabase";
import { usernameOf } from "./lib/account";
import { useSession } from "./lib/useSession";
import { useLibrary } from "./lib/useLibrary";
import { visibleSongsOf } from "./lib/library";
import { newPlaylist } from "./lib/playlists";
import { SETTINGS_KEYS, readStoredSettings, writeFlag, writePlaylists, writeText } from "./lib/settings";
import { TitleBar } from "./components/TitleBar";
import { Sidebar } from "./components/Sidebar";
import { Login } from "./components/Login";
import { TopBar } from "./components/TopBar";
import { HomeDashboard } from "./components/HomeDashboard";
import { SongList } from "./components/SongList";
import { NextCard } from "./components/NextCard";
import { usePlayer } from "./player/usePlayer";
import { PlayerBar } from "./components/PlayerBar";
import { AddSongModal } from "./components/AddSongModal";

export function App() {
  // Local settings are read once, when App is first created.
  const [stored] = useState(readStoredSettings);
  const [accentColor] = useState(stored.accentColor);
  const [bgImage] = useState(stored.bgImage);
  const [bgIsVideo] = useState(stored.bgIsVideo);
  const [profileName] = useState(stored.profileName);
  const [profilePic] = useState(stored.profilePic);
  const [dockedMode] = useState(stored.dockedMode);
  const [playlists, setPlaylists] = useState<Playlist[]>(stored.playlists);

  const signedOutRef = useRef<() => void>(() => {});
  const { session, sessionLoaded } = useSession(() => signedOutRef.current());
  const username = usernameOf(session);
  const { library, setLibrary, loadLibrary, toggleFavorite, discardPendingLoads } = useLibrary(username);
  signedOutRef.current = discardPendingLoads;

  const [activeView, setActiveView] = useState<View>("home");
  const [selectedPlaylistId, setSelectedPlaylistId] = useState<string | null>(null);
  const [searchQuery, setSearchQuery] = useState("");
  const [addSongOpen, setAddSongOpen] = useState(false);
  const [, setProfileOpen] = useState(false);
  const [, setAddToPlaylistOpen] = useState(false);

  const [currentIndex, setCurrentIndex] = useState(0);
  const [queue, setQueue] = useState<SongId[] | null>(null);
  const [isPlaying, setIsPlaying] = useState(false);
  const player = usePlayer({ library, currentIndex, setCurrentIndex, queue, setQueue, isPlaying, setIsPlaying });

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
    try {
      await supabase.auth.signOut();
    } catch {
      // The client removes the stored session even when the backend is unreachable.
    }
    discardPendingLoads();
    setLibrary([]);
    setCurrentIndex(0);
    setIsPlaying(false);
  }, [discardPendingLoads, setLibrary]);
  void logout; // handed to the profile dialog once it lands

  const createPlaylist = useCallback(() => {
    setPlaylists((current) => [...current, newPlaylist()]);
  }, []);

  const onChangeView = useCallback((view: View) => {
    setSelectedPlaylistId(null);
    setActiveView(view);
  }, []);
  const onAddPlaylist = useCallback(() => {
    createPlaylist();
    setSelectedPlaylistId(null);
    setActiveView("playlists");
  }, [createPlaylist]);
  const onSelectPlaylist = useCallback((id: string) => {
    setSelectedPlaylistId(id);
    setActiveView("playlists");
  }, []);

  const visibleSongs = visibleSongsOf(library, activeView, searchQuery);
  const displayName = profileName !== "" ? profileName : username;
  const { currentSong, nextSong } = player;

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
          <div className="content-inner">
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
                onSeeAll={() => setActiveView("songs")}
              />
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
      </div>
      {!dockedMode && (
        <PlayerBar
          song={currentSong}
          isPlaying={isPlaying}
          isShuffle={player.isShuffle}
          repeatMode={player.repeatMode}
          currentTime={player.currentTime}
          duration={player.duration}
          volume={player.volume}
          onTogglePlay={player.togglePlay}
          onSkip={player.skip}
          onToggleShuffle={player.toggleShuffle}
          onToggleRepeat={player.cycleRepeat}
          onSeek={player.seekFromBar}
          onVolumeChange={player.changeVolume}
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
    </div>
  );
}

export default App;
