// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, render } from "@testing-library/react";
import { useState } from "react";
import { usePlayer, type Player } from "./usePlayer";
import type { SongId } from "./queue";
import { CHECK_MS, MAX_REPAIRS, RETRY_MS, STALL_MS } from "./stallRepair";
import { installFakeMedia, type FakeMedia } from "../../test/fakeMedia";
import { startLoopbackShell, type LoopbackShell } from "../../../tests/bridge/index.mjs";
import type { Song } from "../../types";

const song = (id: string, extra: Partial<Song> = {}): Song => ({
  id,
  title: `Title ${id}`,
  artist: `Artist ${id}`,
  uploaded_by: "anna",
  file_url: `http://127.0.0.1:9/${id}.wav`,
  cover_url: `http://127.0.0.1:9/${id}.png`,
  is_private: false,
  created_at: "2026-01-01T00:00:00Z",
  favorite: false,
  ...extra,
});
const LIB = ["a", "b", "c", "d"].map((id) => song(id));

interface Handle {
  player: Player<Song>;
  library: Song[];
  isPlaying: boolean;
  currentIndex: number;
  queue: readonly SongId[] | null;
  setLibrary(l: Song[]): void;
}

function Harness({ initial, random, expose }: { initial: Song[]; random?: () => number; expose(h: Handle): void }) {
  const [library, setLibrary] = useState(initial);
  const player = usePlayer({ library, random });
  const { isPlaying, currentIndex, queue } = player;
  expose({ player, library, isPlaying, currentIndex, queue, setLibrary });
  return <div data-testid="root">{player.audio}</div>;
}

let rec: LoopbackShell;
let media: FakeMedia;

// A loopback shell per test, so a late call of one test never lands in the next.
beforeEach(async () => {
  rec = await startLoopbackShell();
  media = installFakeMedia();
  rec.install("http://127.0.0.1:9/secret/");
});
afterEach(async () => {
  cleanup(); // unmount while the fake media is still in place
  // Removals go out once their subscriptions have answered; let them land here,
  // not in the next test's shell.
  await vi
    .waitFor(
      () => {
        if (rec.callsOf("plugin:event|unlisten").length < rec.callsOf("plugin:event|listen").length)
          throw new Error("subscriptions still being removed");
      },
      { timeout: 5000, interval: 20 },
    )
    .catch(() => undefined);
  media.restore();
  await rec.close();
});

// Bridge calls travel over loopback HTTP; give a busy machine room.
const waitFor = <T,>(check: () => T) => vi.waitFor(check, { timeout: 5000, interval: 20 });
const settle = () => act(() => new Promise((r) => setTimeout(r, 150)));

type Playing = Awaited<ReturnType<typeof mount>> & { el: HTMLAudioElement };

async function mount(initial: Song[] = LIB, random?: () => number) {
  let h!: Handle;
  const view = render(<Harness initial={initial} random={random} expose={(x) => (h = x)} />);
  const get = () => h;
  const audio = () => view.container.querySelector("audio");
  // Subscriptions are made on every screen; wait for them before acting.
  await waitFor(() => expect(rec.callsOf("plugin:event|listen")).toHaveLength(3));
  return { view, get, audio };
}

function nowPlaying() {
  return rec.callsOf("update_now_playing");
}

async function emit(event: string) {
  await waitFor(() => expect(rec.targetsOf(event)).toHaveLength(1));
  act(() => void rec.emit(event));
}

describe("a track that cannot play", () => {
  it("a source that fails to load leaves the track current, paused, marked failed, with no times of the track before", async () => {
    const { audio, get } = await mount();
    act(() => get().player.startPlayback(null, 0));
    act(() => media.loadMetadata(audio()!, 120));
    act(() => media.timeUpdate(audio()!, 42));
    expect(get().player.currentTime.get()).toBe(42);
    act(() => get().player.skip(1));
    const broken = audio()!;
    expect(get().isPlaying).toBe(true);
    act(() => {
      broken.dispatchEvent(new Event("error"));
    });
    expect(get().currentIndex).toBe(1);
    expect(get().isPlaying).toBe(false);
    expect(get().player.playbackFailed).toBe(true);
    expect([get().player.currentTime.get(), get().player.duration]).toEqual([0, 0]);
    // The next track is a fresh start.
    act(() => get().player.skip(1));
    expect(get().player.playbackFailed).toBe(false);
    expect(get().isPlaying).toBe(true);
  });

  it("an error of an element already replaced changes nothing", async () => {
    const { audio, get } = await mount();
    act(() => get().player.startPlayback(null, 0));
    const old = audio()!;
    act(() => get().player.skip(1));
    act(() => {
      old.dispatchEvent(new Event("error"));
    });
    expect(get().isPlaying).toBe(true);
    expect(get().player.playbackFailed).toBe(false);
  });
});

describe("audio element and play requests", () => {
  it("an empty library has no element and sends nothing", async () => {
    const { audio } = await mount([]);
    expect(audio()).toBeNull();
    await settle();
    expect(nowPlaying()).toHaveLength(0);
  });

  it("first library load: the oldest track is current and paused, reported once as not playing", async () => {
    const { audio, get } = await mount();
    expect(audio()?.getAttribute("src")).toBe(LIB[0].file_url);
    expect(audio()?.hasAttribute("controls")).toBe(false);
    expect(audio()?.loop).toBe(false);
    expect(audio()?.autoplay).toBe(false);
    expect(media.state(audio()!).playCalls).toBe(0);
    await waitFor(() => expect(rec.callsOf("update_discord_presence")).toHaveLength(1));
    expect(nowPlaying()).toEqual([{ title: "Title a", artist: "Artist a", isPlaying: false }]);
    expect(rec.callsOf("update_discord_presence")).toEqual([{ title: "Title a", artist: "Artist a", cover: LIB[0].cover_url, isPlaying: false }]);
    expect(get().player.audioRef.current).toBe(audio());
  });

  it("starting a new track plays it at once and again on metadata, and reports it once", async () => {
    const { audio, get } = await mount();
    await waitFor(() => expect(nowPlaying()).toHaveLength(1));
    const first = audio()!;
    act(() => get().player.startPlayback(["c", "a"], 2));
    const el = audio()!;
    expect(el).not.toBe(first);
    expect(media.state(first).paused).toBe(true);
    expect(el.getAttribute("src")).toBe(LIB[2].file_url);
    expect(media.state(el).playCalls).toBe(1);
    expect(get().queue).toEqual(["c", "a"]);
    act(() => media.loadMetadata(el, 180));
    expect(media.state(el).playCalls).toBe(2);
    expect(get().player.duration).toBe(180);
    expect(el.volume).toBe(0.5);
    await settle();
    expect(nowPlaying()).toEqual([
      { title: "Title a", artist: "Artist a", isPlaying: false },
      { title: "Title c", artist: "Artist c", isPlaying: true },
    ]);
    expect(rec.callsOf("update_discord_presence")).toHaveLength(2);
  });

  it("the queue is a copy: editing the list given to startPlayback changes nothing", async () => {
    const { get } = await mount();
    const ids: SongId[] = ["b", "c"];
    act(() => get().player.startPlayback(ids, 1));
    ids.push("d");
    expect(get().queue).toEqual(["b", "c"]);
  });

  it("starting the current, paused track resumes it on the same element; while playing nothing is sent", async () => {
    const { audio, get } = await mount();
    const el = audio()!;
    act(() => media.timeUpdate(el, 42));
    act(() => get().player.startPlayback(null, 0));
    expect(audio()).toBe(el);
    expect(media.state(el).paused).toBe(false);
    expect(el.currentTime).toBe(42);
    await waitFor(() => expect(nowPlaying()).toHaveLength(2));
    act(() => get().player.startPlayback(["a"], 0));
    await settle();
    expect(nowPlaying()).toHaveLength(2);
    expect(audio()).toBe(el);
  });

  it("a refused play request clears the flag and reports the track as not playing", async () => {
    media.policy = "refuse";
    const { get } = await mount();
    await act(async () => get().player.startPlayback(null, 1));
    expect(get().isPlaying).toBe(false);
    await waitFor(() => expect(nowPlaying().at(-1)).toEqual({ title: "Title b", artist: "Artist b", isPlaying: false }));
  });

  it("skipping twice quickly: the first element's late refusal changes nothing, the second track plays", async () => {
    media.policy = "hold";
    const { audio, get } = await mount();
    act(() => get().player.skip(1));
    const first = audio()!;
    act(() => get().player.skip(1));
    const second = audio()!;
    expect(second.getAttribute("src")).toBe(LIB[2].file_url);
    await act(async () => media.settle(first, "refuse"));
    expect(get().isPlaying).toBe(true);
    await act(async () => media.settle(second, "allow"));
    expect(get().isPlaying).toBe(true);
    expect(media.state(second).paused).toBe(false);
  });

  it("two skips before a render move two places", async () => {
    const { get } = await mount();
    act(() => {
      get().player.skip(1);
      get().player.skip(1);
    });
    expect(get().currentIndex).toBe(2);
  });

  it("a track change lets the old element's media go, so only the current one holds a stream", async () => {
    const { audio, get } = await mount();
    act(() => get().player.startPlayback(null, 0));
    const elements = [audio()!];
    for (let i = 0; i < 3; i++) {
      act(() => get().player.skip(1));
      elements.push(audio()!);
    }
    const [current, ...old] = elements.reverse();
    for (const el of old) {
      expect(el.isConnected).toBe(false);
      expect(el.hasAttribute("src")).toBe(false);
      expect(media.state(el).emptied).toBe(1);
      expect(media.state(el).paused).toBe(true);
    }
    expect(current!.getAttribute("src")).toBe(LIB[get().currentIndex]!.file_url);
    expect(media.state(current!).emptied).toBe(0);
    expect(media.state(current!).paused).toBe(false);
  });

  it("sign-out removes the element and its sound, and sends nothing", async () => {
    const { audio, get } = await mount();
    act(() => get().player.startPlayback(null, 1));
    const el = audio()!;
    await waitFor(() => expect(nowPlaying()).toHaveLength(2));
    act(() => {
      get().setLibrary([]);
      get().player.resetForSignOut();
    });
    expect(audio()).toBeNull();
    expect(media.state(el).paused).toBe(true);
    expect(media.state(el).emptied).toBe(1);
    expect(get().player.currentSong).toBeUndefined();
    await settle();
    expect(nowPlaying()).toHaveLength(2);
  });

  it("the sign-out reset puts track and flag back to their start and keeps the queue, the modes and the volume", async () => {
    const { get } = await mount();
    act(() => {
      get().player.toggleShuffle();
      get().player.cycleRepeat();
      get().player.changeVolume(0.3);
    });
    act(() => get().player.startPlayback(["c", "d"], 2));
    act(() => get().player.resetForSignOut());
    expect([get().queue, get().currentIndex, get().isPlaying]).toEqual([["c", "d"], 0, false]);
    expect([get().player.isShuffle, get().player.repeatMode, get().player.volume]).toEqual([true, "all", 0.3]);
  });

  it("a refused now-playing call is dropped and the presence call is made all the same", async () => {
    rec.answer("update_now_playing", new Error("invalid args `title` for command `update_now_playing`"));
    await mount([song("x", { cover_url: "" })]);
    await waitFor(() => expect(rec.callsOf("update_discord_presence")).toHaveLength(1));
    expect(rec.callsOf("update_discord_presence")[0]).toEqual({ title: "Title x", artist: "Artist x", cover: "", isPlaying: false });
  });

  it("a change of title with the same id sends nothing", async () => {
    const { get } = await mount();
    await waitFor(() => expect(nowPlaying()).toHaveLength(1));
    act(() => get().setLibrary(get().library.map((s) => ({ ...s, title: s.title + "!", favorite: true }))));
    await settle();
    expect(nowPlaying()).toHaveLength(1);
  });
});

describe("surface operations", () => {
  it("play/pause toggle follows the flag", async () => {
    const { audio, get } = await mount();
    const el = audio()!;
    act(() => get().player.togglePlay());
    expect(get().isPlaying).toBe(true);
    expect(media.state(el).paused).toBe(false);
    act(() => get().player.togglePlay());
    expect(get().isPlaying).toBe(false);
    expect(media.state(el).paused).toBe(true);
  });

  it("time reports move currentTime; a new track keeps the old time and length until it reports", async () => {
    const { audio, get } = await mount();
    act(() => media.loadMetadata(audio()!, 100));
    act(() => media.timeUpdate(audio()!, 12.5));
    expect(get().player.currentTime.get()).toBe(12.5);
    act(() => get().player.skip(1));
    expect([get().player.currentTime.get(), get().player.duration]).toEqual([12.5, 100]);
    act(() => media.loadMetadata(audio()!, 50));
    expect(get().player.duration).toBe(50);
  });

  it("the length follows the element as it learns it; an unknown length keeps the last one", async () => {
    const { audio, get } = await mount();
    const el = audio()!;
    // A file that states no length of its own: the web view first says 0, then estimates.
    act(() => media.loadMetadata(el, 0));
    expect(get().player.duration).toBe(0);
    act(() => media.durationChange(el, 187.3));
    expect(get().player.duration).toBe(187.3);
    act(() => media.durationChange(el, NaN));
    expect(get().player.duration).toBe(187.3);
    // The web view may learn it without saying so; the next time report carries it.
    media.state(el).duration = 201.5;
    act(() => media.timeUpdate(el, 3));
    expect(get().player.duration).toBe(201.5);
    // Another track's element reports only its own length.
    act(() => get().player.skip(1));
    act(() => media.durationChange(el, 5));
    expect(get().player.duration).toBe(201.5);
  });

  it("the bar's seek sets currentTime and the element; the dock's only the element", async () => {
    const { audio, get } = await mount();
    act(() => get().player.seekFromBar(30));
    expect([get().player.currentTime.get(), audio()!.currentTime]).toEqual([30, 30]);
    act(() => get().player.seekFromDock(70));
    expect([get().player.currentTime.get(), audio()!.currentTime]).toEqual([30, 70]);
    act(() => media.timeUpdate(audio()!, 70));
    expect(get().player.currentTime.get()).toBe(70);
  });

  it.each([
    [0.25, 0.25],
    [0, 0],
    [1.4, 1],
    [-0.3, 0],
  ])("volume %f sets the element to %f", async (value, onElement) => {
    const { audio, get } = await mount();
    act(() => get().player.changeVolume(value));
    expect(get().player.volume).toBe(value);
    expect(audio()!.volume).toBe(onElement);
  });

  it("the next track's element takes the chosen volume", async () => {
    const { audio, get } = await mount();
    act(() => get().player.changeVolume(0.2));
    act(() => get().player.skip(1));
    expect(audio()!.volume).toBe(0.2);
  });
});

describe("end of a track", () => {
  async function playAt(index: number, queue: SongId[] | null, repeat: number) {
    const m = await mount();
    act(() => m.get().player.startPlayback(queue, index));
    for (let i = 0; i < repeat; i++) act(() => m.get().player.cycleRepeat());
    return m;
  }

  it("mode one starts the same element over and sends nothing", async () => {
    const { audio, get } = await playAt(1, null, 2);
    expect(get().player.repeatMode).toBe("one");
    const el = audio()!;
    await waitFor(() => expect(nowPlaying()).toHaveLength(2));
    act(() => media.timeUpdate(el, 99));
    const calls = media.state(el).playCalls;
    act(() => media.end(el));
    expect(audio()).toBe(el);
    expect(el.currentTime).toBe(0);
    expect(media.state(el).playCalls).toBe(calls + 1);
    expect(media.state(el).paused).toBe(false);
    await settle();
    expect(nowPlaying()).toHaveLength(2);
  });

  it.each([
    ["all, mid-queue", 1, null, 1, 2, true],
    ["all, last wraps to first", 3, null, 1, 0, true],
    ["off, mid-queue", 1, null, 0, 2, true],
    ["off, last position stops", 3, null, 0, 3, false],
    ["off, last of a playlist queue stops", 0, ["c", "a"], 0, 0, false],
  ] as const)("mode %s", async (_name, index, queue, repeat, nextIndex, playing) => {
    const { audio, get } = await playAt(index, queue ? [...queue] : null, repeat);
    act(() => media.end(audio()!));
    expect(get().currentIndex).toBe(nextIndex);
    expect(get().isPlaying).toBe(playing);
  });

  it("a lone track in mode all plays again from the start", async () => {
    const { audio, get } = await playAt(2, ["c"], 1);
    const el = audio()!;
    act(() => media.end(el));
    expect(audio()).toBe(el);
    expect(get().isPlaying).toBe(true);
    expect(media.state(el).paused).toBe(false);
    expect(el.currentTime).toBe(0);
  });

  it("a lone track in mode off stops, and play starts it from the beginning", async () => {
    const { audio, get } = await playAt(2, ["c"], 0);
    const el = audio()!;
    act(() => media.end(el));
    expect(get().isPlaying).toBe(false);
    act(() => get().player.togglePlay());
    expect(get().isPlaying).toBe(true);
    expect(el.currentTime).toBe(0);
    expect(media.state(el).paused).toBe(false);
  });
});

describe("a play whose position does not move on", () => {
  // Only the watch's clock is faked: the bridge's loopback calls keep real timeouts.
  beforeEach(() => void vi.useFakeTimers({ toFake: ["setInterval", "clearInterval", "Date"] }));
  afterEach(() => void vi.useRealTimers());
  const pass = (ms: number) => act(() => void vi.advanceTimersByTime(ms));
  const STUCK = STALL_MS + 2 * CHECK_MS;

  /** The track plays from `at` s, ready to play on (the first play of a loaded track when 0). */
  async function playingFrom(at: number) {
    const m = await mount();
    const el = m.audio()!;
    act(() => media.loadMetadata(el, 200));
    act(() => media.dataReady(el));
    if (at > 0) {
      act(() => m.get().player.togglePlay());
      act(() => media.timeUpdate(el, at));
      pass(CHECK_MS);
      act(() => m.get().player.togglePlay());
    }
    act(() => m.get().player.togglePlay());
    return { ...m, el };
  }

  /** The element comes back from a reload with its metadata and data. */
  function reloaded(el: HTMLMediaElement) {
    act(() => media.loadMetadata(el, 200));
    act(() => media.dataReady(el));
  }

  it.each([
    ["a resume whose position reads 0", 30, 0],
    ["a resume whose position stays at the resume point", 30, 30],
    ["the first play of a track that sat loaded", 0, 0],
  ])("%s is reloaded, put back where it was and played", async (_name, at, reads) => {
    const { el, get } = await playingFrom(at);
    act(() => media.timeUpdate(el, reads));
    pass(STALL_MS - CHECK_MS);
    expect(media.state(el).reloads).toBe(0);
    pass(2 * CHECK_MS);
    expect(media.state(el).reloads).toBe(1);
    // The reload's own report of 0 is not the track's position.
    act(() => media.timeUpdate(el, 0));
    expect(get().player.currentTime.get()).toBe(at);
    const calls = media.state(el).playCalls;
    reloaded(el);
    expect(el.currentTime).toBe(at);
    expect(media.state(el).playCalls).toBe(calls + 1);
    expect([get().isPlaying, media.state(el).paused]).toEqual([true, false]);
    expect(get().player.duration).toBe(200);
    act(() => media.timeUpdate(el, at + 1));
    pass(60_000);
    expect(media.state(el).reloads).toBe(1);
  });

  it("gives up after a few reloads and shows the track paused where it was; the next play resumes from there", async () => {
    const { el, get } = await playingFrom(30);
    for (let i = 1; i <= MAX_REPAIRS; i++) {
      act(() => media.timeUpdate(el, 0));
      pass(STUCK);
      expect(media.state(el).reloads).toBe(i);
      reloaded(el);
    }
    // Reloaded and put back, yet still stuck, reading 0.
    act(() => media.timeUpdate(el, 0));
    pass(STUCK);
    expect([get().isPlaying, media.state(el).paused, get().player.currentTime.get()]).toEqual([false, true, 30]);
    const calls = media.state(el).playCalls;
    pass(60_000);
    expect([media.state(el).reloads, media.state(el).playCalls]).toEqual([MAX_REPAIRS, calls]);

    act(() => get().player.togglePlay());
    pass(STUCK);
    expect(media.state(el).reloads).toBe(MAX_REPAIRS + 1);
    reloaded(el);
    expect(el.currentTime).toBe(30);
  });

  it.each([
    ["it moves on", ({ el }: Playing) => media.timeUpdate(el, 31), true],
    ["the user pauses it", ({ get }: Playing) => get().player.togglePlay(), false],
    ["it really ends (and the next track plays)", ({ el }: Playing) => media.end(el), true],
    ["another track becomes current", ({ get }: Playing) => get().player.skip(1), true],
  ])("a resume is left alone when %s", async (_name, action, playing) => {
    const m = await playingFrom(30);
    act(() => action(m));
    pass(60_000);
    expect(media.state(m.el).reloads).toBe(0);
    expect(m.get().isPlaying).toBe(playing);
  });

  it("an element without data to play is not stalled, however long it waits", async () => {
    const { audio, get } = await mount();
    act(() => media.loadMetadata(audio()!, 200));
    act(() => get().player.togglePlay());
    pass(60_000);
    expect(media.state(audio()!).reloads).toBe(0);
    expect(get().isPlaying).toBe(true);
  });

  it("a seek while stuck moves the point the repair puts back", async () => {
    const { el, get } = await playingFrom(30);
    pass(CHECK_MS);
    act(() => get().player.seekFromBar(50));
    pass(STUCK);
    expect(media.state(el).reloads).toBe(1);
    reloaded(el);
    expect(el.currentTime).toBe(50);
  });

  it.each([
    ["playing", true],
    ["paused", false],
  ])("an element that had data and fails (its sound server went away) while %s is reloaded where it was", async (_name, playing) => {
    const { el, get } = await playingFrom(30);
    act(() => media.timeUpdate(el, 42));
    if (!playing) act(() => get().player.togglePlay());
    const calls = media.state(el).playCalls;
    act(() => void el.dispatchEvent(new Event("error")));
    expect(media.state(el).reloads).toBe(1);
    expect([get().player.playbackFailed, get().isPlaying, get().player.currentTime.get()]).toEqual([false, playing, 42]);
    reloaded(el);
    expect(el.currentTime).toBe(42);
    expect(media.state(el).playCalls).toBe(calls + (playing ? 1 : 0));
  });

  it("an element that keeps failing is marked failed after a few reloads", async () => {
    const { el, get } = await playingFrom(30);
    for (let i = 1; i <= MAX_REPAIRS; i++) {
      act(() => void el.dispatchEvent(new Event("error")));
      // The first reload at once, each later one after a longer wait.
      pass(RETRY_MS * (i - 1) + CHECK_MS);
      expect([media.state(el).reloads, get().player.playbackFailed]).toEqual([i, false]);
      reloaded(el);
    }
    act(() => void el.dispatchEvent(new Event("error")));
    expect([media.state(el).reloads, get().player.playbackFailed, get().isPlaying]).toEqual([MAX_REPAIRS, true, false]);
  });

  it.each([
    ["reads 0 just before it fails (its sound server went away)", [0]],
    ["fails where it is", []],
  ])("an element that played on and %s is put back at the furthest it got", async (_name, lastReports) => {
    const { el, get } = await playingFrom(30);
    act(() => media.timeUpdate(el, 41));
    act(() => media.timeUpdate(el, 42));
    // Long past the play request: the watch is over.
    pass(60_000);
    for (const at of lastReports) act(() => media.timeUpdate(el, at));
    act(() => void el.dispatchEvent(new Event("error")));
    expect(media.state(el).reloads).toBe(1);
    reloaded(el);
    expect([el.currentTime, get().player.currentTime.get(), get().isPlaying]).toEqual([42, 42, true]);
  });

  it("after a seek back the furthest point counts from the seek", async () => {
    const { el, get } = await playingFrom(30);
    act(() => media.timeUpdate(el, 42));
    act(() => get().player.seekFromBar(10));
    act(() => media.timeUpdate(el, 11));
    act(() => void el.dispatchEvent(new Event("error")));
    reloaded(el);
    expect(el.currentTime).toBe(11);
  });

  it("a repair's reload that fails in turn (no sound server yet) is tried again later, each time later, then marked failed", async () => {
    const { el, get } = await playingFrom(30);
    act(() => media.timeUpdate(el, 42));
    act(() => void el.dispatchEvent(new Event("error")));
    expect(media.state(el).reloads).toBe(1);
    for (let i = 1; i < MAX_REPAIRS; i++) {
      // The reload fails before it has metadata.
      act(() => void el.dispatchEvent(new Event("error")));
      expect([media.state(el).reloads, get().player.playbackFailed, get().isPlaying]).toEqual([i, false, true]);
      pass(RETRY_MS * i - 2 * CHECK_MS);
      expect(media.state(el).reloads).toBe(i);
      pass(2 * CHECK_MS);
      expect(media.state(el).reloads).toBe(i + 1);
    }
    act(() => void el.dispatchEvent(new Event("error")));
    expect([media.state(el).reloads, get().player.playbackFailed, get().isPlaying]).toEqual([MAX_REPAIRS, true, false]);
    pass(60_000);
    expect(media.state(el).reloads).toBe(MAX_REPAIRS);
  });

  it("a reload that fails and then comes back is put back where it was and played", async () => {
    const { el, get } = await playingFrom(30);
    act(() => media.timeUpdate(el, 42));
    act(() => void el.dispatchEvent(new Event("error")));
    act(() => void el.dispatchEvent(new Event("error")));
    act(() => media.timeUpdate(el, 0));
    expect(get().player.currentTime.get()).toBe(42);
    pass(RETRY_MS + CHECK_MS);
    expect(media.state(el).reloads).toBe(2);
    const calls = media.state(el).playCalls;
    reloaded(el);
    expect([el.currentTime, media.state(el).playCalls, get().isPlaying, get().player.playbackFailed]).toEqual([42, calls + 1, true, false]);
  });

  it("a track changed while a failed reload waits is left alone", async () => {
    const { el, get } = await playingFrom(30);
    act(() => void el.dispatchEvent(new Event("error")));
    act(() => void el.dispatchEvent(new Event("error")));
    act(() => get().player.skip(1));
    pass(60_000);
    expect(media.state(el).reloads).toBe(1);
  });

  it("a pause during the reload puts the position back without playing", async () => {
    const { el, get } = await playingFrom(30);
    pass(STUCK);
    expect(media.state(el).reloads).toBe(1);
    act(() => get().player.togglePlay());
    const calls = media.state(el).playCalls;
    reloaded(el);
    expect([el.currentTime, media.state(el).playCalls, get().isPlaying]).toEqual([30, calls, false]);
    pass(60_000);
    expect(media.state(el).reloads).toBe(1);
  });
});

describe("shuffle", () => {
  it("turning it on draws a target at once that the next-track value names and both skips play", async () => {
    const draws = [0.8, 0.3];
    const { get } = await mount(LIB, () => draws.shift() ?? 0);
    expect(get().player.nextSong?.id).toBe("b");
    act(() => get().player.toggleShuffle());
    expect(get().player.shuffleTargetId).toBe("d");
    expect(get().player.nextSong?.id).toBe("d");
    act(() => get().player.skip(-1));
    expect(get().currentIndex).toBe(3);
    // a new current track draws anew, never itself
    expect(get().player.shuffleTargetId).toBe("b");
    act(() => get().player.toggleShuffle());
    expect(get().player.shuffleTargetId).toBeNull();
    expect(get().player.nextSong?.id).toBe("a");
  });

  it("a two-track queue alternates", async () => {
    let n = 0;
    const { get } = await mount(LIB, () => [0.99, 0.1, 0.7][n++ % 3]);
    act(() => get().player.startPlayback(["b", "d"], 1));
    act(() => get().player.toggleShuffle());
    const seen: SongId[] = [];
    for (let i = 0; i < 4; i++) {
      act(() => get().player.skip(1));
      seen.push(get().player.currentSong!.id);
    }
    expect(seen).toEqual(["d", "b", "d", "b"]);
  });

  it("a new queue without the held target draws one from it", async () => {
    const draws = [0.9, 0.1, 0.6];
    const { get } = await mount(LIB, () => draws.shift() ?? 0);
    act(() => get().player.toggleShuffle());
    expect(get().player.shuffleTargetId).toBe("d");
    // same current track, started again from a list without "d"
    act(() => get().player.startPlayback(["a", "b", "c"], 0));
    expect(get().player.shuffleTargetId).toBe("b");
    expect(get().player.nextSong?.id).toBe("b");
    act(() => get().player.skip(1));
    expect(get().player.currentSong?.id).toBe("b");
  });

  it("a favourite change keeps the target", async () => {
    const { get } = await mount(LIB, () => 0.5);
    act(() => get().player.toggleShuffle());
    const target = get().player.shuffleTargetId;
    act(() => get().setLibrary(get().library.map((s) => ({ ...s, favorite: !s.favorite }))));
    expect(get().player.shuffleTargetId).toBe(target);
  });
});

describe("media events", () => {
  it("subscribes once and acts on the state of the moment", async () => {
    const { audio, get } = await mount();
    await emit("media-next");
    expect(get().currentIndex).toBe(1);
    expect(get().isPlaying).toBe(true);
    act(() => get().player.startPlayback(["d", "c"], 3));
    await emit("media-next");
    expect(get().currentIndex).toBe(2);
    await emit("media-previous");
    expect(get().currentIndex).toBe(3);
    await emit("media-toggle-play");
    expect(get().isPlaying).toBe(false);
    expect(media.state(audio()!).paused).toBe(true);
    await emit("media-toggle-play");
    expect(get().isPlaying).toBe(true);
    expect(media.state(audio()!).paused).toBe(false);
    expect(rec.callsOf("plugin:event|listen")).toHaveLength(3);
    expect(rec.callsOf("plugin:event|listen").map((a) => [a.event, a.target])).toEqual([
      ["media-toggle-play", { kind: "Any" }],
      ["media-next", { kind: "Any" }],
      ["media-previous", { kind: "Any" }],
    ]);
  });

  it("toggle decides by the element: a paused element resumes even while the flag is set", async () => {
    const { audio, get } = await mount();
    await act(async () => get().player.startPlayback(null, 0));
    await act(async () => audio()!.pause()); // paused behind the page's back
    expect(get().isPlaying).toBe(true);
    await emit("media-toggle-play");
    expect(media.state(audio()!).paused).toBe(false);
    expect(get().isPlaying).toBe(true);
  });

  it("with no track the events do nothing", async () => {
    const { get } = await mount([]);
    await emit("media-toggle-play");
    await emit("media-next");
    await emit("media-previous");
    expect([get().currentIndex, get().isPlaying]).toEqual([0, false]);
  });

  it("unmounting removes all three subscriptions", async () => {
    const { view } = await mount();
    const ids = rec.callsOf("plugin:event|listen").map((a) => a.handler);
    view.unmount();
    await waitFor(() => expect(rec.callsOf("plugin:event|unlisten")).toHaveLength(3));
    for (const id of ids) expect(window.__TAVRO__!.callbacks[id as number]).toBeUndefined();
    expect(rec.targetsOf("media-next")).toHaveLength(0);
  });

  it("outside the shell nothing is subscribed or sent, and playback still works", async () => {
    delete window.__TAVRO__;
    let h!: Handle;
    render(<Harness initial={LIB} expose={(x) => (h = x)} />);
    act(() => h.player.skip(1));
    expect(h.currentIndex).toBe(1);
    await settle();
    expect(rec.calls).toHaveLength(0);
  });
});
