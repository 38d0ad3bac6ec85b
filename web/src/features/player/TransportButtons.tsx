import type { CSSProperties } from "react";
import { Icon } from "../../ui/Icon";
import { REPEAT_TITLES, sliderFill, volumePercent } from "./transport";
import type { RepeatMode } from "./queue";
import { usePlayTime, type PlayTime } from "./playTime";
import { formatTime } from "../../ui/format";

// The controls the player bar and the docked player draw alike, at their own sizes.

export function ShuffleButton({ on, size, onToggle }: { on: boolean; size: number; onToggle(): void }) {
  return (
    <button type="button" className={"icon-btn" + (on ? " active" : "")} title="Keverés" onClick={onToggle}>
      <Icon name="shuffle" size={size} />
    </button>
  );
}

export function SkipButton({ direction, size, onSkip }: { direction: 1 | -1; size: number; onSkip(direction: 1 | -1): void }) {
  return (
    <button type="button" className="icon-btn" title={direction === 1 ? "Következő" : "Előző"} onClick={() => onSkip(direction)}>
      <Icon name={direction === 1 ? "next" : "prev"} size={size} />
    </button>
  );
}

export function RepeatButton({ mode, size, onToggle }: { mode: RepeatMode; size: number; onToggle(): void }) {
  return (
    <button type="button" className={"icon-btn" + (mode !== "off" ? " active" : "")} title={REPEAT_TITLES[mode]} onClick={onToggle}>
      <Icon name={mode === "one" ? "repeat-one" : "repeat"} size={size} />
    </button>
  );
}

export function VolumeSlider({ volume, onChange }: { volume: number; onChange(value: number): void }) {
  return (
    <input
      type="range"
      className="slider"
      min="0"
      max="1"
      step="0.01"
      value={volume}
      style={{ "--slider-pos": volumePercent(volume) } as CSSProperties}
      onChange={(e) => onChange(Number(e.currentTarget.value))}
    />
  );
}

// The play position; a stream of unknown length (Infinity) or no metadata yet seeks nowhere.
// It reads the position itself, so a time report redraws the slider alone.
export function SeekSlider(props: { currentTime: PlayTime; duration: number; step: string; onSeek(seconds: number): void }) {
  const { duration } = props;
  const currentTime = usePlayTime(props.currentTime);
  const seekMax = Number.isFinite(duration) && duration > 0 ? duration : 0;
  return (
    <input
      type="range"
      className="slider"
      min="0"
      max={seekMax}
      step={props.step}
      value={currentTime}
      style={{ "--slider-pos": sliderFill(currentTime, duration) } as CSSProperties}
      onChange={(e) => props.onSeek(Number(e.currentTarget.value))}
    />
  );
}

/** The play position as text, redrawn on its own like the slider. */
export function ElapsedTime({ currentTime }: { currentTime: PlayTime }) {
  return <>{formatTime(usePlayTime(currentTime))}</>;
}
