import { vi } from "vitest";
import { createPlayTime } from "../features/player/playTime";
import type { Transport } from "../features/player/transport";

export type TransportValues = Partial<Omit<Transport, "currentTime">> & { currentTime?: number };

/** A player surface's transport with spies for its controls; the position is a number here. */
export function makeTransport({ currentTime = 0, ...over }: TransportValues = {}): Transport {
  return {
    isPlaying: false,
    isShuffle: false,
    repeatMode: "off",
    currentTime: createPlayTime(currentTime),
    duration: 0,
    volume: 0.5,
    playbackFailed: false,
    onTogglePlay: vi.fn(),
    onSkip: vi.fn(),
    onToggleShuffle: vi.fn(),
    onToggleRepeat: vi.fn(),
    onVolumeChange: vi.fn(),
    ...over,
  };
}
