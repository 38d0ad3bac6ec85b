import { Icon } from "../../ui/Icon";
import { formatTime } from "../../ui/format";
import { PLAYBACK_FAILED_TEXT, volumeIconName, volumePercent, type Transport } from "./transport";
import { HeldElapsedTime, RepeatButton, SeekSlider, ShuffleButton, SkipButton, VolumeSlider } from "./TransportButtons";
import { hideBrokenImage } from "../../ui/hideBrokenImage";
import type { Song } from "../../types";

export interface PlayerBarProps {
  song: Song | undefined;
  transport: Transport;
  /** Sets the shown position at once, as well as the element's. */
  onSeek(seconds: number): void;
}

export function PlayerBar({ song, transport, onSeek }: PlayerBarProps) {
  if (!song) {
    return (
      <div className="player-bar">
        <p style={{ color: "#888", margin: "auto" }}>Nincs zene lejátszás alatt</p>
      </div>
    );
  }
  const { isPlaying, isShuffle, repeatMode, currentTime, duration, volume } = transport;
  return (
    <div className="player-bar">
      <div className="player-current">
        <div className="cover cover-lg">
          {song.cover_url ? <img src={song.cover_url} alt="" onError={hideBrokenImage} /> : "🎵"}
        </div>
        <div className="song-info">
          <span className="song-title">{song.title}</span>
          {transport.playbackFailed ? (
            <span className="song-artist playback-failed" role="status">
              {PLAYBACK_FAILED_TEXT}
            </span>
          ) : (
            <span className="song-artist">{song.artist}</span>
          )}
        </div>
      </div>
      <div className="player-controls">
        <div className="player-buttons">
          <ShuffleButton on={isShuffle} size={16} onToggle={transport.onToggleShuffle} />
          <SkipButton direction={-1} size={18} onSkip={transport.onSkip} />
          <button type="button" className="icon-btn play-btn" onClick={transport.onTogglePlay}>
            <Icon name={isPlaying ? "pause" : "play"} size={18} />
          </button>
          <SkipButton direction={1} size={18} onSkip={transport.onSkip} />
          <RepeatButton mode={repeatMode} size={16} onToggle={transport.onToggleRepeat} />
        </div>
        <div className="seek-bar">
          <HeldElapsedTime className="seek-time" currentTime={currentTime} />
          <SeekSlider currentTime={currentTime} duration={duration} step="0.1" playing={isPlaying} onSeek={onSeek} />
          <span className="seek-time">{formatTime(duration)}</span>
        </div>
      </div>
      <div className="volume-control">
        <span className="volume-icon">
          <Icon name={volumeIconName(volume)} size={16} />
        </span>
        <VolumeSlider volume={volume} onChange={transport.onVolumeChange} />
        <span className="volume-pct">{volumePercent(volume)}</span>
      </div>
    </div>
  );
}
