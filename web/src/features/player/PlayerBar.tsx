import { Icon } from "../../ui/Icon";
import { formatTime } from "../../ui/format";
import { PLAYBACK_FAILED_TEXT, volumeIconName, volumePercent, type TransportProps } from "./transport";
import { RepeatButton, SeekSlider, ShuffleButton, SkipButton, VolumeSlider } from "./TransportButtons";
import { hideBrokenImage } from "../../ui/hideBrokenImage";
import type { Song } from "../../types";

export interface PlayerBarProps extends TransportProps {
  song: Song | undefined;
}

export function PlayerBar(props: PlayerBarProps) {
  const { song, isPlaying, isShuffle, repeatMode, currentTime, duration, volume } = props;
  if (!song) {
    return (
      <div className="player-bar">
        <p style={{ color: "#888", margin: "auto" }}>Nincs zene lejátszás alatt</p>
      </div>
    );
  }
  // An element can report an endless duration; a range needs a real bound.
  const volumePct = volumePercent(volume);
  return (
    <div className="player-bar">
      <div className="player-current">
        <div className="cover cover-lg">
          {song.cover_url ? <img src={song.cover_url} alt="" onError={hideBrokenImage} /> : "🎵"}
        </div>
        <div className="song-info">
          <span className="song-title">{song.title}</span>
          {props.playbackFailed ? (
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
          <ShuffleButton on={isShuffle} size={16} onToggle={props.onToggleShuffle} />
          <SkipButton direction={-1} size={18} onSkip={props.onSkip} />
          <button type="button" className="icon-btn play-btn" onClick={props.onTogglePlay}>
            <Icon name={isPlaying ? "pause" : "play"} size={18} />
          </button>
          <SkipButton direction={1} size={18} onSkip={props.onSkip} />
          <RepeatButton mode={repeatMode} size={16} onToggle={props.onToggleRepeat} />
        </div>
        <div className="seek-bar">
          <span className="seek-time">{formatTime(currentTime)}</span>
          <SeekSlider currentTime={currentTime} duration={duration} step="0.1" onSeek={props.onSeek} />
          <span className="seek-time">{formatTime(duration)}</span>
        </div>
      </div>
      <div className="volume-control">
        <span className="volume-icon">
          <Icon name={volumeIconName(volume)} size={16} />
        </span>
        <VolumeSlider volume={volume} onChange={props.onVolumeChange} />
        <span className="volume-pct">{volumePct}</span>
      </div>
    </div>
  );
}
