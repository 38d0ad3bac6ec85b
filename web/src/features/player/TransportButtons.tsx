import { useLayoutEffect, useRef, type CSSProperties } from "react";
import { Icon } from "../../ui/Icon";
import { REPEAT_TITLES, drawnPixel, sliderFill, volumePercent } from "./transport";
import type { RepeatMode } from "./queue";
import { usePlayTimeText, type PlayTime } from "./playTime";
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

// Below this a forward step of the playing thumb may wait for the time label's next change.
const HELD_STEP_PIXELS = 3;

// The play position; a stream of unknown length (Infinity) or no metadata yet seeks nowhere.
// Each time report is written to the element directly, as a plain page would: re-rendering a
// controlled range input rewrites its type, name and value attributes every time, and each such
// write costs the web view a style pass several times a second.
export function SeekSlider(props: {
  currentTime: PlayTime;
  duration: number;
  step: string;
  playing: boolean;
  onSeek(seconds: number): void;
}) {
  const { currentTime, duration, playing, onSeek } = props;
  const seekMax = Number.isFinite(duration) && duration > 0 ? duration : 0;
  const input = useRef<HTMLInputElement>(null);
  useLayoutEffect(() => {
    const el = input.current!;
    // A report that leaves the thumb and the fill on the pixel they are drawn on is skipped: each
    // write repaints the slider, and on a track of some minutes most reports move it by less.
    let drawn: number | null = null;
    let second = Math.floor(currentTime.get());
    const show = () => {
      const seconds = currentTime.get();
      const at = drawnPixel(seconds, duration, el.clientWidth * window.devicePixelRatio);
      // The time label's text changes with the whole second.
      const clockTurns = Math.floor(seconds) !== second;
      second = Math.floor(seconds);
      if (at !== null && at === drawn) return;
      // While playing, a step of less than HELD_STEP_PIXELS waits for the label's next change so
      // that both are drawn in one frame: each frame costs the web view about the same whatever it
      // repaints, and on a track of some minutes the thumb steps about twice a second. The thumb
      // then shows the second the label shows, unless it would trail further than that.
      if (playing && at !== null && drawn !== null && at > drawn && at - drawn < HELD_STEP_PIXELS && !clockTurns) return;
      drawn = at;
      el.value = String(seconds);
      el.style.setProperty("--slider-pos", sliderFill(seconds, duration));
    };
    show();
    return currentTime.subscribe(show);
  }, [currentTime, duration, seekMax, playing]);
  return (
    <input
      ref={input}
      type="range"
      className="slider"
      min="0"
      max={seekMax}
      step={props.step}
      onChange={(e) => {
        const el = e.currentTarget;
        onSeek(Number(el.value));
        // Like a controlled input, the thumb shows the position the player holds: the bar's
        // seek sets it at once, the dock's waits for the element's next report.
        el.value = String(currentTime.get());
      }}
    />
  );
}

/** The play position as text; it re-renders only when the shown text changes, once a second. */
export function ElapsedTime({ currentTime }: { currentTime: PlayTime }) {
  return <>{usePlayTimeText(currentTime, formatTime)}</>;
}

/**
 * The same in a label whose box is held at the size it lays out to for texts of the current
 * length, so that the new text of each second is laid out inside it alone: otherwise every change
 * lays out the whole bar around it again. The player bar's label has tabular digits and is centred
 * in a box at least as wide, so a text of the same length draws where a freshly laid out one
 * would; a longer or shorter one lets the box be measured anew.
 */
export function HeldElapsedTime({ currentTime, className }: { currentTime: PlayTime; className: string }) {
  const text = usePlayTimeText(currentTime, formatTime);
  const label = useRef<HTMLSpanElement>(null);
  useLayoutEffect(() => {
    const el = label.current!;
    const hold = () => {
      el.style.removeProperty("contain");
      el.style.removeProperty("width");
      el.style.removeProperty("height");
      const box = el.getBoundingClientRect();
      // Not laid out (hidden): its own layout stays as it was.
      if (!(box.width > 0 && box.height > 0)) return;
      el.style.width = `${box.width}px`;
      el.style.height = `${box.height}px`;
      el.style.contain = "size layout";
    };
    hold();
    // A web font that arrives later draws the text at another width.
    document.fonts?.addEventListener("loadingdone", hold);
    return () => document.fonts?.removeEventListener("loadingdone", hold);
  }, [text.length]);
  return (
    <span ref={label} className={className}>
      {text}
    </span>
  );
}
