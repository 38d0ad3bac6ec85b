import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactElement, type RefObject } from "react";
import { toAudioVolume } from "../../ui/format";
import { useLatest } from "../../ui/useLatest";
import {
  currentSongOf,
  effectiveQueue as effectiveQueueOf,
  endOfTrack,
  nextRepeatMode,
  nextSongOf,
  preDrawTarget,
  queuePosition as queuePositionOf,
  skipTarget,
  targetStillValid,
  type Direction,
  type Random,
  type RepeatMode,
  type SongId,
} from "./queue";
import { useMediaEvents } from "./useMediaEvents";
import { useNowPlaying } from "./useNowPlaying";
import { createPlayTime, type PlayTime } from "./playTime";
import { createStallRepair } from "./stallRepair";
import type { PlayerSong } from "./playerSong";
import type { Transport } from "./transport";

export interface PlayerInput<S extends PlayerSong> {
  library: readonly S[];
  random?: Random;
}

export interface Player<S extends PlayerSong> {
  currentIndex: number;
  queue: readonly SongId[] | null;
  isPlaying: boolean;
  currentSong: S | undefined;
  nextSong: S | undefined;
  effectiveQueue: S[];
  queuePosition: number;
  isShuffle: boolean;
  shuffleTargetId: SongId | null;
  repeatMode: RepeatMode;
  /** Outside React state: its readers subscribe to it (`usePlayTimeText`, `SeekSlider`). */
  currentTime: PlayTime;
  duration: number;
  volume: number;
  /** The current track's element could not load or play its source. */
  playbackFailed: boolean;
  audioRef: RefObject<HTMLAudioElement | null>;
  /** The current song's audio element; App places it in the full layout. */
  audio: ReactElement | null;
  /** The state and controls both player surfaces show, the same value until one of them changes. */
  transport: Transport;
  startPlayback(queue: readonly SongId[] | null, libraryIndex: number): void;
  skip(direction: Direction): void;
  toggleShuffle(): void;
  cycleRepeat(): void;
  togglePlay(): void;
  seekFromBar(seconds: number): void;
  seekFromDock(seconds: number): void;
  changeVolume(value: number): void;
  /** Queue, current index and playing flag back to their start, for the next account. */
  resetForSignOut(): void;
}

/** A stable key per id; 1 and "1" are different songs. */
function songKey(id: SongId): string {
  return `${typeof id}:${id}`;
}

export function usePlayer<S extends PlayerSong>(input: PlayerInput<S>): Player<S> {
  const { library } = input;
  const [currentIndex, setCurrentIndex] = useState(0);
  const [queue, setQueue] = useState<SongId[] | null>(null);
  const [isPlaying, setIsPlaying] = useState(false);
  const [isShuffle, setIsShuffle] = useState(false);
  const [shuffleTargetId, setShuffleTargetId] = useState<SongId | null>(null);
  const [repeatMode, setRepeatMode] = useState<RepeatMode>("off");
  const [currentTime] = useState(createPlayTime);
  const [duration, setDuration] = useState(0);
  const [volume, setVolume] = useState(0.5);
  const [failedKey, setFailedKey] = useState<string | null>(null);
  const audioRef = useRef<HTMLAudioElement | null>(null);

  const random = input.random ?? Math.random;
  const snapshot = { library, queue, currentIndex, isShuffle, shuffleTargetId };
  const currentSong = currentSongOf(library, currentIndex);
  const currentId = currentSong?.id;
  const effectiveQueue = useMemo(() => effectiveQueueOf(library, queue), [library, queue]);
  const queuePosition = queuePositionOf(effectiveQueue, currentSong);
  // Memoised: App re-renders on every search keystroke over the whole library.
  const nextSong = useMemo(
    () => nextSongOf({ library, queue, currentIndex, isShuffle, shuffleTargetId }),
    [library, queue, currentIndex, isShuffle, shuffleTargetId],
  );
  const queueKey = useMemo(() => JSON.stringify(effectiveQueue.map((s) => s.id)), [effectiveQueue]);

  // Handlers that outlive a render (media events, element callbacks, rapid
  // skips) read the state through here.
  const state = { ...snapshot, isPlaying, repeatMode, volume, duration, random };
  const latest = useRef(state);
  useLatest(latest, state);

  // Shuffle pre-draw: after shuffle or the current track changes, and when
  // a queue or library change leaves the held target out of the queue, so the
  // next-track value keeps naming what a skip forward plays.
  // A layout effect, so no frame ever shows the old target beside the new track.
  const drawnFor = useRef<{ isShuffle: boolean; currentId: SongId | undefined } | null>(null);
  useLayoutEffect(() => {
    const s = latest.current;
    const changed = drawnFor.current === null || drawnFor.current.isShuffle !== isShuffle || drawnFor.current.currentId !== currentId;
    drawnFor.current = { isShuffle, currentId };
    if (changed || !targetStillValid(s)) setShuffleTargetId(preDrawTarget(s, s.random));
  }, [isShuffle, currentId, queueKey, shuffleTargetId]);

  // A source that cannot be loaded or decoded: the track stays current but
  // paused, and the times are its own (none), not the previous track's.
  const markFailed = useCallback((el: HTMLAudioElement) => {
    if (audioRef.current !== el) return;
    const song = currentSongOf(latest.current.library, latest.current.currentIndex);
    setFailedKey(song ? songKey(song.id) : null);
    setIsPlaying(false);
    currentTime.set(0);
    setDuration(0);
  }, [currentTime]);

  // eslint-disable-next-line react-hooks/refs -- the repair keeps these callbacks for the element's events; none runs while rendering
  const [stallRepair] = useState(() =>
    createStallRepair({
      isCurrent: (el) => audioRef.current === el,
      wantsPlay: () => latest.current.isPlaying,
      reloading: (_el, seconds) => currentTime.set(seconds),
      giveUp(el, seconds) {
        el.pause();
        setIsPlaying(false);
        currentTime.set(seconds);
      },
    }),
  );
  useEffect(() => () => stallRepair.dispose(), [stallRepair]);

  const requestPlay = useCallback((el: HTMLAudioElement) => {
    // Only the current element's refusal counts; a replaced one's is stale.
    const refuse = (error: unknown) => {
      if (audioRef.current !== el) return;
      if (error instanceof DOMException && error.name === "NotSupportedError") markFailed(el);
      else setIsPlaying(false);
    };
    // After a failed load, try the source again: the backend may be back.
    if (el.error) {
      setFailedKey(null);
      el.load();
    }
    try {
      const pending = el.play();
      if (pending && typeof pending.catch === "function") pending.catch(refuse);
    } catch (error) {
      refuse(error);
    }
    stallRepair.played(el);
  }, [markFailed, stallRepair]);

  // A failure mark lasts while its track stays current: coming back to the track tries it afresh.
  // Set while rendering, so no frame shows the old mark beside the new track.
  const [markedFor, setMarkedFor] = useState(currentId);
  if (markedFor !== currentId) {
    setMarkedFor(currentId);
    setFailedKey(null);
  }

  useEffect(() => {
    const el = audioRef.current;
    if (library.length === 0 || !el) return;
    el.volume = toAudioVolume(latest.current.volume);
    if (isPlaying) requestPlay(el);
    else if (!el.paused) el.pause();
  }, [currentIndex, currentId, library.length, isPlaying, requestPlay]);

  const startPlayback = useCallback((nextQueue: readonly SongId[] | null, libraryIndex: number) => {
    setQueue(nextQueue ? [...nextQueue] : null);
    setCurrentIndex(libraryIndex);
    setIsPlaying(true);
  }, []);

  const skip = useCallback((direction: Direction) => {
    const s = latest.current;
    const target = skipTarget(s, direction, s.random);
    if (target === null) return;
    // A second skip before the next render moves on from this one.
    if (target !== s.currentIndex) latest.current = { ...s, currentIndex: target, shuffleTargetId: null };
    setCurrentIndex(target);
    setIsPlaying(true);
  }, []);

  const toggleShuffle = useCallback(() => setIsShuffle((on) => !on), []);
  const cycleRepeat = useCallback(() => setRepeatMode(nextRepeatMode), []);

  const togglePlay = useCallback(() => {
    const el = audioRef.current;
    if (!el) return;
    if (latest.current.isPlaying) {
      el.pause();
      setIsPlaying(false);
    } else {
      requestPlay(el);
      setIsPlaying(true);
    }
  }, [requestPlay]);

  const mediaTogglePlay = useCallback(() => {
    const el = audioRef.current;
    if (!el) return;
    if (el.paused) {
      requestPlay(el);
      setIsPlaying(true);
    } else {
      el.pause();
      setIsPlaying(false);
    }
  }, [requestPlay]);

  const seekFromBar = useCallback((seconds: number) => {
    const el = audioRef.current;
    if (!el) return;
    currentTime.set(seconds);
    el.currentTime = seconds;
    stallRepair.seeked(el, seconds);
  }, [currentTime, stallRepair]);

  const seekFromDock = useCallback((seconds: number) => {
    const el = audioRef.current;
    if (!el) return;
    el.currentTime = seconds;
    stallRepair.seeked(el, seconds);
  }, [stallRepair]);

  const changeVolume = useCallback((value: number) => {
    setVolume(value);
    const el = audioRef.current;
    if (el) el.volume = toAudioVolume(value);
  }, []);

  const attachAudio = useCallback((el: HTMLAudioElement | null) => {
    audioRef.current = el;
    if (!el) return;
    return () => {
      el.pause();
      // A discarded element keeps its media pipeline, and with it an audio stream, until it is
      // collected; emptying its source ends both now.
      el.removeAttribute("src");
      el.load();
      stallRepair.released(el);
      if (audioRef.current === el) audioRef.current = null;
    };
  }, [stallRepair]);

  const onLoadedMetadata = useCallback(
    (el: HTMLAudioElement) => {
      setDuration(el.duration);
      el.volume = toAudioVolume(latest.current.volume);
      const restoreAt = stallRepair.loaded(el);
      if (restoreAt !== null && restoreAt > 0) el.currentTime = restoreAt;
      if (latest.current.isPlaying) requestPlay(el);
    },
    [requestPlay, stallRepair],
  );

  // Some files give their length only once more of them is read (an MP3 without a header that
  // states it), and the web view does not always say so with an event: the length is read again
  // with each time report. A reload passes through "not known", which is no length of the track.
  const followDuration = useCallback((el: HTMLAudioElement) => {
    if (audioRef.current !== el || Number.isNaN(el.duration) || Object.is(el.duration, latest.current.duration)) return;
    setDuration(el.duration);
  }, []);

  const onTimeUpdate = useCallback(
    (el: HTMLAudioElement) => {
      if (stallRepair.reloading(el)) return;
      stallRepair.reported(el, el.currentTime);
      currentTime.set(el.currentTime);
      followDuration(el);
    },
    [currentTime, stallRepair, followDuration],
  );

  const onEnded = useCallback(
    (el: HTMLAudioElement) => {
      const s = latest.current;
      switch (endOfTrack(s)) {
        case "replay":
          el.currentTime = 0;
          requestPlay(el);
          break;
        case "stop":
          setIsPlaying(false);
          break;
        case "skip":
          skip(1);
          break;
      }
    },
    [requestPlay, skip],
  );

  useMediaEvents({ togglePlay: mediaTogglePlay, next: () => skip(1), previous: () => skip(-1) });
  useNowPlaying(currentSong, isPlaying, volume, currentTime);

  const audio = currentSong ? (
    <audio
      key={songKey(currentSong.id)}
      ref={attachAudio}
      src={currentSong.file_url}
      preload="auto"
      onLoadedMetadata={(e) => onLoadedMetadata(e.currentTarget)}
      onDurationChange={(e) => followDuration(e.currentTarget)}
      onTimeUpdate={(e) => onTimeUpdate(e.currentTarget)}
      onEnded={(e) => onEnded(e.currentTarget)}
      onError={(e) => {
        if (!stallRepair.failed(e.currentTarget, currentTime.get())) markFailed(e.currentTarget);
      }}
    />
  ) : null;

  // The queue list stays: the next library maps it by id, and ids it lacks are passed over.
  // With the library emptied in the same update there is no current track and nothing plays.
  const resetForSignOut = useCallback(() => {
    setCurrentIndex(0);
    setIsPlaying(false);
  }, []);

  const playbackFailed = currentSong !== undefined && failedKey === songKey(currentSong.id);
  const transport = useMemo<Transport>(
    () => ({
      isPlaying,
      isShuffle,
      repeatMode,
      currentTime,
      duration,
      volume,
      playbackFailed,
      onTogglePlay: togglePlay,
      onSkip: skip,
      onToggleShuffle: toggleShuffle,
      onToggleRepeat: cycleRepeat,
      onVolumeChange: changeVolume,
    }),
    [isPlaying, isShuffle, repeatMode, currentTime, duration, volume, playbackFailed, togglePlay, skip, toggleShuffle, cycleRepeat, changeVolume],
  );

  return {
    currentIndex,
    queue,
    isPlaying,
    currentSong,
    nextSong,
    effectiveQueue,
    queuePosition,
    isShuffle,
    shuffleTargetId,
    repeatMode,
    currentTime,
    duration,
    volume,
    playbackFailed,
    audioRef,
    audio,
    transport,
    startPlayback,
    skip,
    toggleShuffle,
    cycleRepeat,
    togglePlay,
    seekFromBar,
    seekFromDock,
    changeVolume,
    resetForSignOut,
  };
}
