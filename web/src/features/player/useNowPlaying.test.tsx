// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, render } from "@testing-library/react";
import { useNowPlaying } from "./useNowPlaying";
import { createPlayTime, type PlayTime } from "./playTime";
import type { PlayerSong } from "./playerSong";
import { startLoopbackShell, type LoopbackShell } from "../../../tests/bridge/index.mjs";

const song = (id: string): PlayerSong => ({ id, title: `Title ${id}`, artist: `Artist ${id}`, cover_url: "", file_url: `http://127.0.0.1:9/${id}.wav` });

interface Props {
  song?: PlayerSong;
  isPlaying: boolean;
  volume: number;
  time: PlayTime;
}

function Probe(props: Props) {
  useNowPlaying(props.song, props.isPlaying, props.volume, props.time);
  return null;
}

let rec: LoopbackShell;
let clock = 0;

beforeEach(async () => {
  rec = await startLoopbackShell();
  rec.install("http://127.0.0.1:9/secret/");
  clock = 1000;
  vi.spyOn(performance, "now").mockImplementation(() => clock);
});
afterEach(async () => {
  cleanup();
  vi.restoreAllMocks();
  await rec.close();
});

const waitFor = <T,>(check: () => T) => vi.waitFor(check, { timeout: 5000, interval: 20 });
const settle = () => act(() => new Promise((r) => setTimeout(r, 150)));
const states = () => rec.callsOf("update_playback_state");

async function expectStates(expected: unknown[]) {
  await waitFor(() => expect(states()).toHaveLength(expected.length));
  await settle();
  expect(states()).toEqual(expected);
}

describe("the playback state beside the now-playing report", () => {
  it("says there is no track once the reported one goes (sign-out), and nothing before the first", async () => {
    const time = createPlayTime();
    const view = render(<Probe isPlaying={false} volume={0.5} time={time} />);
    view.rerender(<Probe isPlaying={false} volume={0.7} time={time} />);
    await settle();
    expect(states()).toEqual([]);
    view.rerender(<Probe song={song("a")} isPlaying={false} volume={0.5} time={time} />);
    await expectStates([{ hasTrack: true, position: 0, volume: 0.5 }]);
    view.rerender(<Probe isPlaying={false} volume={0.5} time={time} />);
    view.rerender(<Probe isPlaying={false} volume={0.6} time={time} />);
    await expectStates([
      { hasTrack: true, position: 0, volume: 0.5 },
      { hasTrack: false, position: 0, volume: 0.5 },
    ]);
    // Only the now-playing report needs a track; none was sent for the absent one.
    expect(rec.callsOf("update_now_playing")).toEqual([{ title: "Title a", artist: "Artist a", isPlaying: false }]);
  });

  it("reports the volume as the element has it, clamped to 0..1, whenever it changes", async () => {
    const time = createPlayTime();
    const view = render(<Probe song={song("a")} isPlaying={false} volume={0.5} time={time} />);
    view.rerender(<Probe song={song("a")} isPlaying={false} volume={0.2} time={time} />);
    view.rerender(<Probe song={song("a")} isPlaying={false} volume={1.4} time={time} />);
    await expectStates([0.5, 0.2, 1].map((volume) => ({ hasTrack: true, position: 0, volume })));
  });

  it("reports a jump of the position, not its steady progress while playing", async () => {
    const time = createPlayTime();
    const view = render(<Probe song={song("a")} isPlaying={true} volume={1} time={time} />);
    await expectStates([{ hasTrack: true, position: 0, volume: 1 }]);
    // Reports that keep pace with the clock (within a second) tell the native side nothing new.
    for (const [at, position] of [[1500, 0.5], [2000, 1.0], [3000, 2.0], [3400, 1.9], [4000, 3.6]] as const) {
      clock = at;
      act(() => time.set(position));
    }
    await expectStates([{ hasTrack: true, position: 0, volume: 1 }]);
    // A seek forward, a restart from the beginning.
    clock = 4500;
    act(() => time.set(40));
    clock = 5000;
    act(() => time.set(0));
    await expectStates([0, 40, 0].map((position) => ({ hasTrack: true, position, volume: 1 })));
    // Pausing reports where it stands; from then on any move is a seek.
    clock = 6000;
    act(() => time.set(1));
    view.rerender(<Probe song={song("a")} isPlaying={false} volume={1} time={time} />);
    clock = 60000;
    act(() => time.set(12.5));
    await expectStates([0, 40, 0, 1, 12.5].map((position) => ({ hasTrack: true, position, volume: 1 })));
  });

  it("a new track starts at 0, not at the last track's time that stands until its element reports", async () => {
    const time = createPlayTime();
    const view = render(<Probe song={song("a")} isPlaying={true} volume={1} time={time} />);
    clock = 80000;
    act(() => time.set(70));
    view.rerender(<Probe song={song("b")} isPlaying={true} volume={1} time={time} />);
    view.rerender(<Probe song={song("b")} isPlaying={false} volume={1} time={time} />);
    await expectStates([0, 70, 0, 0].map((position) => ({ hasTrack: true, position, volume: 1 })));
  });
});
