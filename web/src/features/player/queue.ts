// How playback moves from track to track. Pure: the hook feeds in a snapshot
// of the player state and applies what comes back.

export type SongId = string | number;
export type RepeatMode = "off" | "all" | "one";
export type Direction = 1 | -1;
/** Uniform in [0, 1). */
export type Random = () => number;

export interface QueueState<S extends { id: SongId }> {
  library: readonly S[];
  /** null plays the whole library in library order. */
  queue: readonly SongId[] | null;
  currentIndex: number;
  isShuffle: boolean;
  shuffleTargetId: SongId | null;
}

export function currentSongOf<S>(library: readonly S[], currentIndex: number): S | undefined {
  return Number.isInteger(currentIndex) && currentIndex >= 0 && currentIndex < library.length
    ? library[currentIndex]
    : undefined;
}

export function effectiveQueue<S extends { id: SongId }>(library: readonly S[], queue: readonly SongId[] | null): S[] {
  if (queue && queue.length > 0) {
    const byId = new Map<SongId, S>();
    for (const song of library) if (!byId.has(song.id)) byId.set(song.id, song);
    const mapped: S[] = [];
    for (const id of queue) {
      const song = byId.get(id);
      if (song) mapped.push(song);
    }
    if (mapped.length > 0) return mapped;
  }
  return library.slice();
}

export function queuePosition<S extends { id: SongId }>(effQueue: readonly S[], song: S | undefined): number {
  if (!song) return -1;
  return effQueue.findIndex((entry) => entry.id === song.id);
}

/** A uniform position of n entries; redrawn while it hits `excluded`. */
export function drawPosition(n: number, random: Random, excluded = -1): number {
  if (n <= 0) return -1;
  if (n === 1) return 0;
  for (;;) {
    const position = Math.min(n - 1, Math.floor(random() * n));
    if (position !== excluded) return position;
  }
}

function libraryIndexOf<S extends { id: SongId }>(library: readonly S[], song: S): number {
  return library.findIndex((entry) => entry.id === song.id);
}

/**
 * The library index that a skip makes current, or null when nothing happens.
 * A current track outside the queue (or none at all) stands before the
 * queue: next plays its first entry, previous its last; that is also what
 * `nextSongOf` names.
 */
export function skipTarget<S extends { id: SongId }>(state: QueueState<S>, direction: Direction, random: Random): number | null {
  const q = effectiveQueue(state.library, state.queue);
  const n = q.length;
  if (n === 0) return null;
  const current = currentSongOf(state.library, state.currentIndex);
  const p = queuePosition(q, current);
  let target: number;
  if (state.isShuffle) {
    const preDrawn = state.shuffleTargetId === null ? -1 : q.findIndex((s) => s.id === state.shuffleTargetId);
    if (n === 1) target = 0;
    else if (preDrawn >= 0) target = preDrawn;
    else target = drawPosition(n, random, p);
  } else if (p < 0) {
    target = direction === 1 ? 0 : n - 1;
  } else {
    target = (p + direction + n) % n;
  }
  const song = q[target];
  if (current && song.id === current.id) return state.currentIndex;
  return libraryIndexOf(state.library, song);
}

/** The shuffle target to hold after shuffle or the current track changed. */
export function preDrawTarget<S extends { id: SongId }>(state: Omit<QueueState<S>, "shuffleTargetId">, random: Random): SongId | null {
  if (!state.isShuffle) return null;
  const q = effectiveQueue(state.library, state.queue);
  if (q.length === 0) return null;
  if (q.length === 1) return q[0].id;
  const current = currentSongOf(state.library, state.currentIndex);
  // A list that repeats only the current track has nothing else to draw.
  if (current && q.every((s) => s.id === current.id)) return current.id;
  for (;;) {
    const pick = q[drawPosition(q.length, random)];
    if (!current || pick.id !== current.id) return pick.id;
  }
}

/** True while the held target is still one the next skip would play. */
export function targetStillValid<S extends { id: SongId }>(state: QueueState<S>): boolean {
  if (!state.isShuffle) return state.shuffleTargetId === null;
  const q = effectiveQueue(state.library, state.queue);
  if (q.length === 0) return state.shuffleTargetId === null;
  return state.shuffleTargetId !== null && q.some((s) => s.id === state.shuffleTargetId);
}

/** What a skip forward plays; the next-track cards show it. */
export function nextSongOf<S extends { id: SongId }>(state: QueueState<S>): S | undefined {
  const q = effectiveQueue(state.library, state.queue);
  const n = q.length;
  if (n === 0) return undefined;
  if (state.isShuffle) {
    if (n === 1) return q[0];
    if (state.shuffleTargetId === null) return undefined;
    return q.find((s) => s.id === state.shuffleTargetId);
  }
  const p = queuePosition(q, currentSongOf(state.library, state.currentIndex));
  return q[p < 0 ? 0 : (p + 1) % n];
}

export function nextRepeatMode(mode: RepeatMode): RepeatMode {
  return mode === "off" ? "all" : mode === "all" ? "one" : "off";
}

export type EndOfTrack = "replay" | "skip" | "stop";

/**
 * What the end of the current track does. "one" replays it. "all" plays on,
 * and replays a queue of one. "off" plays on, but stops after the last
 * position in order and after a lone track, rather than wrapping round.
 */
export function endOfTrack<S extends { id: SongId }>(state: QueueState<S> & { repeatMode: RepeatMode }): EndOfTrack {
  if (state.repeatMode === "one") return "replay";
  const q = effectiveQueue(state.library, state.queue);
  const current = currentSongOf(state.library, state.currentIndex);
  const p = queuePosition(q, current);
  const alone = q.length === 1 && p === 0;
  if (state.repeatMode === "all") return alone ? "replay" : "skip";
  if (alone) return "stop";
  if (!state.isShuffle && p === q.length - 1) return "stop";
  return "skip";
}
