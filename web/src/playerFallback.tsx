// Stand-in until the playback engine lands: holds the three values App owns
// and starts nothing.
import type { Dispatch, ReactNode, SetStateAction } from "react";
import type { Song, SongId } from "./types";

interface PlayerInput {
  library: Song[];
  currentIndex: number;
  setCurrentIndex: Dispatch<SetStateAction<number>>;
  queue: SongId[] | null;
  setQueue: Dispatch<SetStateAction<SongId[] | null>>;
  isPlaying: boolean;
  setIsPlaying: Dispatch<SetStateAction<boolean>>;
}

export function usePlayer({ library, currentIndex, setCurrentIndex, setQueue, setIsPlaying }: PlayerInput) {
  const noop = () => {};
  return {
    currentSong: library[currentIndex] as Song | undefined,
    nextSong: undefined as Song | undefined,
    isShuffle: false,
    repeatMode: "off" as const,
    currentTime: 0,
    duration: 0,
    volume: 0.5,
    audio: null as ReactNode,
    startPlayback(queue: SongId[] | null, index: number) {
      setQueue(queue);
      setCurrentIndex(index);
      setIsPlaying(true);
    },
    skip: (_direction: 1 | -1) => {},
    togglePlay: noop,
    toggleShuffle: noop,
    cycleRepeat: noop,
    seekFromBar: (_seconds: number) => {},
    changeVolume: (_value: number) => {},
  };
}

export function PlayerBar(_props: Record<string, unknown>) {
  return <div className="player-bar" />;
}
