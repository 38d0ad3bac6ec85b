import type { RepeatMode } from "./queue";
import type { PlayTime } from "./playTime";

// What the player bar and the docked player both take from the player, as one value. The seek is
// not in it: the two surfaces seek differently, so each is given its own.
export interface Transport {
  isPlaying: boolean;
  isShuffle: boolean;
  repeatMode: RepeatMode;
  currentTime: PlayTime;
  duration: number;
  volume: number;
  /** The current track's element could not load or play its source. */
  playbackFailed: boolean;
  onTogglePlay(): void;
  onSkip(direction: 1 | -1): void;
  onToggleShuffle(): void;
  onToggleRepeat(): void;
  onVolumeChange(value: number): void;
}

export const PLAYBACK_FAILED_TEXT = "Ezt a zenét nem sikerült lejátszani.";

export const REPEAT_TITLES: Record<RepeatMode, string> = {
  off: "Ismétlés kikapcsolva",
  all: "Összes ismétlése",
  one: "Adott zene ismétlése",
};

export function volumeIconName(volume: number): string {
  if (volume === 0) return "volume-mute";
  return volume < 0.5 ? "volume-low" : "volume";
}

export function sliderFill(currentTime: number, duration: number): string {
  return Number.isFinite(duration) && duration > 0 ? `${(currentTime / duration) * 100}%` : "0%";
}

/** The device pixel the position falls on across a slider `width` pixels wide; null when that is unknown. */
export function drawnPixel(currentTime: number, duration: number, width: number): number | null {
  if (!Number.isFinite(duration) || duration <= 0 || !(width > 0)) return null;
  return Math.round((currentTime / duration) * width);
}

export function volumePercent(volume: number): string {
  return `${Math.round(volume * 100)}%`;
}
