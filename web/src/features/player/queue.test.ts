import { describe, expect, it } from "vitest";
import {
  drawPosition,
  effectiveQueue,
  endOfTrack,
  nextRepeatMode,
  nextSongOf,
  preDrawTarget,
  queuePosition,
  skipTarget,
  targetStillValid,
  type QueueState,
  type RepeatMode,
  type SongId,
} from "./queue";

interface T {
  id: SongId;
  title: string;
}
const song = (id: SongId): T => ({ id, title: `t${id}` });
const lib = (...ids: SongId[]) => ids.map(song);
const ABCDE = lib("a", "b", "c", "d", "e");

/** Yields the given draws in order; fails the test if it runs dry. */
function draws(...values: number[]) {
  const left = [...values];
  const fn = () => {
    if (left.length === 0) throw new Error("unexpected extra draw");
    return left.shift() as number;
  };
  fn.left = left;
  return fn;
}
const noDraw = draws();

function state(over: Partial<QueueState<T>> = {}): QueueState<T> {
  return { library: ABCDE, queue: null, currentIndex: 0, isShuffle: false, shuffleTargetId: null, ...over };
}

describe("effectiveQueue", () => {
  it.each([
    ["no queue", null, ["a", "b", "c", "d", "e"]],
    ["empty queue", [], ["a", "b", "c", "d", "e"]],
    ["queue order kept", ["d", "a", "c"], ["d", "a", "c"]],
    ["unknown ids dropped", ["x", "c", "y", "a"], ["c", "a"]],
    ["no id in the library", ["x", "y"], ["a", "b", "c", "d", "e"]],
  ] as const)("%s", (_name, queue, ids) => {
    expect(effectiveQueue(ABCDE, queue).map((s) => s.id)).toEqual(ids);
  });

  it("compares ids strictly: 1 is not '1'", () => {
    expect(effectiveQueue(lib(1, 2), ["1"]).map((s) => s.id)).toEqual([1, 2]);
    expect(effectiveQueue(lib(1, 2), [2]).map((s) => s.id)).toEqual([2]);
  });

  it("is empty for an empty library whatever the queue", () => {
    expect(effectiveQueue([], ["a"])).toEqual([]);
    expect(queuePosition([], undefined)).toBe(-1);
  });
});

describe("drawPosition", () => {
  it.each([
    [4, [0], -1, 0],
    [4, [0.999], -1, 3],
    [4, [0.5], -1, 2],
    [4, [0.5, 0.5, 0.26], 2, 1],
    [1, [], 0, 0],
  ])("n=%i draws %j excluding %i -> %i", (n, values, excluded, expected) => {
    const random = draws(...values);
    expect(drawPosition(n, random, excluded)).toBe(expected);
    expect(random.left).toEqual([]);
  });
});

describe("skipTarget in order", () => {
  // currentIndex, queue, direction -> library index (null = nothing)
  it.each([
    ["next moves on", 1, null, 1, 2],
    ["previous moves back", 1, null, -1, 0],
    ["next wraps from the last", 4, null, 1, 0],
    ["previous wraps from the first", 0, null, -1, 4],
    ["next in a queue follows the queue", 3, ["d", "a", "c"], 1, 0],
    ["next wraps in a queue", 2, ["d", "a", "c"], 1, 3],
    ["previous wraps in a queue", 3, ["d", "a", "c"], -1, 2],
    ["a queue of one keeps the current track (next)", 2, ["c"], 1, 2],
    ["a queue of one keeps the current track (previous)", 2, ["c"], -1, 2],
    ["current outside the queue: next plays its first", 1, ["d", "a", "c"], 1, 3],
    ["current outside the queue: previous plays its last", 1, ["d", "a", "c"], -1, 2],
    ["no current track: next plays the first", 9, null, 1, 0],
    ["no current track: previous plays the last", 9, null, -1, 4],
  ] as const)("%s", (_name, currentIndex, queue, direction, expected) => {
    expect(skipTarget(state({ currentIndex, queue }), direction, noDraw)).toBe(expected);
  });

  it("does nothing over an empty library", () => {
    expect(skipTarget(state({ library: [] }), 1, noDraw)).toBeNull();
    expect(skipTarget(state({ library: [], isShuffle: true }), -1, noDraw)).toBeNull();
  });

  it("ignores the repeat mode: skipping is the same in every mode", () => {
    // endOfTrack decides about repeat; skip itself has no repeat input.
    expect(skipTarget(state({ currentIndex: 4 }), 1, noDraw)).toBe(0);
  });
});

describe("skipTarget in shuffle", () => {
  it.each([1, -1] as const)("direction %i plays the pre-drawn track", (direction) => {
    expect(skipTarget(state({ isShuffle: true, shuffleTargetId: "d" }), direction, noDraw)).toBe(3);
  });

  it("a queue of one plays its only track", () => {
    expect(skipTarget(state({ isShuffle: true, queue: ["c"], currentIndex: 2 }), 1, noDraw)).toBe(2);
  });

  it("a target missing from the queue falls back to a draw that avoids the current position", () => {
    // queue c,a,e; current a (position 1); first draw hits it, second gives e.
    const random = draws(0.4, 0.9);
    expect(skipTarget(state({ isShuffle: true, queue: ["c", "a", "e"], currentIndex: 0, shuffleTargetId: "b" }), 1, random)).toBe(4);
    expect(random.left).toEqual([]);
  });

  it("with no current track the fallback draw excludes nothing", () => {
    const random = draws(0);
    expect(skipTarget(state({ isShuffle: true, currentIndex: 7 }), 1, random)).toBe(0);
  });
});

describe("preDrawTarget", () => {
  it.each([
    ["shuffle off clears", { isShuffle: false }, [], null],
    ["empty library", { isShuffle: true, library: [] }, [], null],
    ["a queue of one names its track", { isShuffle: true, queue: ["c"], currentIndex: 2 }, [], "c"],
    ["redraws while it hits the current track", { isShuffle: true, currentIndex: 2 }, [0.5, 0.41, 0.9], "e"],
    ["no current track accepts any entry", { isShuffle: true, currentIndex: 9 }, [0], "a"],
    ["draws from the queue, not the library", { isShuffle: true, queue: ["e", "b"], currentIndex: 4 }, [0.1, 0.7], "b"],
    ["an unknown queue draws from the library", { isShuffle: true, queue: ["x"] }, [0.2], "b"],
  ] as const)("%s", (_name, over, values, expected) => {
    const random = draws(...values);
    expect(preDrawTarget(state(over as Partial<QueueState<T>>), random)).toBe(expected);
    expect(random.left).toEqual([]);
  });

  it.each([
    ["a", [0.2, 0.4, 0.7], "b"],
    ["a", [0.9], "b"],
    ["b", [0.6, 0.1], "a"],
    ["b", [0], "a"],
  ])("in a two-track queue with %s current, draws %j name the other track", (current, values, expected) => {
    const random = draws(...values);
    expect(preDrawTarget(state({ isShuffle: true, queue: ["a", "b"], currentIndex: current === "a" ? 0 : 1 }), random)).toBe(expected);
    expect(random.left).toEqual([]);
  });

  it("does not hang on a list that repeats only the current track", () => {
    expect(preDrawTarget(state({ isShuffle: true, queue: ["b", "b"], currentIndex: 1 }), noDraw)).toBe("b");
  });
});

describe("nextSongOf names what a skip forward plays", () => {
  const cases: [string, Partial<QueueState<T>>][] = [
    ["in order", { currentIndex: 1 }],
    ["in order at the end", { currentIndex: 4 }],
    ["in a queue", { currentIndex: 3, queue: ["d", "a", "c"] }],
    ["a queue of one", { currentIndex: 2, queue: ["c"] }],
    ["current outside the queue", { currentIndex: 1, queue: ["d", "a", "c"] }],
    ["no current track", { currentIndex: 8 }],
    ["shuffle with a target", { isShuffle: true, shuffleTargetId: "e" }],
    ["shuffle with a queue of one", { isShuffle: true, queue: ["c"], currentIndex: 2, shuffleTargetId: "c" }],
  ];
  it.each(cases)("%s", (_name, over) => {
    const s = state(over);
    const next = nextSongOf(s);
    expect(next).toBeDefined();
    expect(s.library[skipTarget(s, 1, noDraw) as number]).toBe(next);
  });

  it.each([
    ["empty library", { library: [] }],
    ["shuffle before the pre-draw", { isShuffle: true }],
    ["shuffle with a target that left the queue", { isShuffle: true, queue: ["a", "c"], shuffleTargetId: "d" }],
  ] as const)("none: %s", (_name, over) => {
    expect(nextSongOf(state(over as Partial<QueueState<T>>))).toBeUndefined();
  });

  it("a queue of one names the current track itself", () => {
    expect(nextSongOf(state({ currentIndex: 2, queue: ["c"] }))?.id).toBe("c");
  });

  it("turning shuffle off shows the following queue position again", () => {
    expect(nextSongOf(state({ currentIndex: 1, shuffleTargetId: null }))?.id).toBe("c");
  });
});

describe("targetStillValid", () => {
  it.each([
    ["shuffle off, no target", { isShuffle: false }, true],
    ["shuffle on, no target yet", { isShuffle: true }, false],
    ["target in the queue", { isShuffle: true, shuffleTargetId: "b" }, true],
    ["target left the queue", { isShuffle: true, queue: ["a", "c"], shuffleTargetId: "b" }, false],
    ["target left the library", { isShuffle: true, library: lib("a", "c"), shuffleTargetId: "b" }, false],
    ["empty library, no target", { isShuffle: true, library: [] }, true],
  ] as const)("%s", (_name, over, expected) => {
    expect(targetStillValid(state(over as Partial<QueueState<T>>))).toBe(expected);
  });
});

describe("repeat", () => {
  it("cycles off -> all -> one -> off", () => {
    const seen: RepeatMode[] = [];
    let mode: RepeatMode = "off";
    for (let i = 0; i < 4; i++) seen.push((mode = nextRepeatMode(mode)));
    expect(seen).toEqual(["all", "one", "off", "all"]);
  });

  it.each([
    ["one replays", { repeatMode: "one", currentIndex: 4 }, "replay"],
    ["all plays on mid-queue", { repeatMode: "all", currentIndex: 1 }, "skip"],
    ["all wraps at the end", { repeatMode: "all", currentIndex: 4 }, "skip"],
    ["all replays a lone track", { repeatMode: "all", queue: ["c"], currentIndex: 2 }, "replay"],
    ["all replays a lone track in shuffle", { repeatMode: "all", queue: ["c"], currentIndex: 2, isShuffle: true }, "replay"],
    ["off plays on mid-queue", { repeatMode: "off", currentIndex: 1 }, "skip"],
    ["off stops at the end of the queue", { repeatMode: "off", currentIndex: 4 }, "stop"],
    ["off stops at the end of a playlist queue", { repeatMode: "off", queue: ["d", "a"], currentIndex: 0 }, "stop"],
    ["off stops after a lone track", { repeatMode: "off", queue: ["c"], currentIndex: 2 }, "stop"],
    ["off in shuffle draws on", { repeatMode: "off", currentIndex: 4, isShuffle: true }, "skip"],
    ["off with the current outside the queue plays the queue", { repeatMode: "off", queue: ["d", "a"], currentIndex: 2 }, "skip"],
  ] as const)("%s", (_name, over, expected) => {
    expect(endOfTrack({ ...state(over as Partial<QueueState<T>>), repeatMode: over.repeatMode })).toBe(expected);
  });
});
