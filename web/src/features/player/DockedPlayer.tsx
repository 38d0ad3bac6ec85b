import { Icon } from "../../ui/Icon";
import { PLAYBACK_FAILED_TEXT, volumeIconName, volumePercent, type Transport } from "./transport";
import { ElapsedTime, RepeatButton, SeekSlider, ShuffleButton, SkipButton, VolumeSlider } from "./TransportButtons";
import { hideBrokenImage } from "../../ui/hideBrokenImage";
import { formatTime } from "../../ui/format";
import type { Song } from "../../types";

export interface DockedPlayerProps {
  song: Song;
  nextSong: Song | undefined;
  accentColor: string;
  transport: Transport;
  onClose(): void;
  /** Moves the element only; the slider follows its next time report. */
  onSeek(seconds: number): void;
}

export function DockedPlayer(props: DockedPlayerProps) {
  const { song, nextSong, accentColor, transport } = props;
  const { isPlaying, isShuffle, repeatMode, currentTime, duration, volume } = transport;
  const volumePct = volumePercent(volume);
  // A queue of one names the current track as next; skipping to it would do nothing.
  const showNext = nextSong !== undefined && nextSong.id !== song.id;
  return (
    <div className="docked-player">
      <div className="docked-backdrop" aria-hidden="true">
        <span className="docked-glow"></span>
      </div>
      <div className="docked-content">
        <button type="button" className="docked-player-close" title="Bezárás" onClick={props.onClose}>
          <Icon name="close" size={13} />
        </button>
        <div className={"docked-player-cover" + (isPlaying ? " spinning" : "")}>
          {song.cover_url ? <img src={song.cover_url} alt="" onError={hideBrokenImage} /> : <Icon name="music" size={34} />}
        </div>
        <div className="docked-player-info">
          <div className="docked-player-title">{song.title}</div>
          {transport.playbackFailed ? (
            <div className="docked-player-artist playback-failed" role="status">
              {PLAYBACK_FAILED_TEXT}
            </div>
          ) : (
            <div className="docked-player-artist">{song.artist}</div>
          )}
        </div>
        <div className="docked-player-seek">
          <SeekSlider currentTime={currentTime} duration={duration} step="1" playing={isPlaying} onSeek={props.onSeek} />
          <div className="docked-player-time-row">
            <span>
              <ElapsedTime currentTime={currentTime} />
            </span>
            <span>{formatTime(duration)}</span>
          </div>
        </div>
        <div className="docked-player-controls">
          <ShuffleButton on={isShuffle} size={17} onToggle={transport.onToggleShuffle} />
          <SkipButton direction={-1} size={19} onSkip={transport.onSkip} />
          <button
            type="button"
            className="docked-player-play-btn"
            title={isPlaying ? "Szünet" : "Lejátszás"}
            style={{ background: accentColor }}
            onClick={transport.onTogglePlay}
          >
            <Icon name={isPlaying ? "pause" : "play"} size={17} />
          </button>
          <SkipButton direction={1} size={19} onSkip={transport.onSkip} />
          <RepeatButton mode={repeatMode} size={17} onToggle={transport.onToggleRepeat} />
        </div>
        <div className="docked-player-volume">
          <Icon name={volumeIconName(volume)} size={15} />
          <VolumeSlider volume={volume} onChange={transport.onVolumeChange} />
          <span className="docked-player-volume-pct">{volumePct}</span>
        </div>
        {showNext && (
          <div className="docked-next" title="Következő lejátszása" onClick={() => transport.onSkip(1)}>
            <span className="docked-next-label">UP NEXT</span>
            <div className="docked-next-row">
              <div className="cover cover-sm">
                {nextSong.cover_url ? <img src={nextSong.cover_url} alt="" onError={hideBrokenImage} /> : <Icon name="music" size={16} />}
              </div>
              <div className="song-info">
                <span className="song-title">{nextSong.title}</span>
                <span className="song-artist">{nextSong.artist}</span>
              </div>
              <Icon name="next" size={16} className="docked-next-hint" />
            </div>
          </div>
        )}
        <div className="docked-footer" aria-hidden="true">
          <span className="docked-eq">
            <i></i>
            <i></i>
            <i></i>
            <i></i>
            <i></i>
          </span>
          <span className="docked-footer-brand">Tavro</span>
        </div>
      </div>
    </div>
  );
}
