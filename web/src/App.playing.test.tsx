import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen } from "@testing-library/react";
import type { ComponentProps } from "react";
import { makeLibrary } from "./test/fixtures";
import { installFakeMedia, type FakeMedia } from "./test/fakeMedia";

const fake = await vi.hoisted(async () => (await import("./test/signedInClient")).signedInClient("alex@users.test", "Alex"));
vi.mock("./backend/supabase", () => ({ supabase: fake.client }));

// The top bar is drawn on every render of the page's body, and the row window is asked on every
// render of the track list, so their counts say what a position report redraws.
const renders = vi.hoisted(() => ({ topBar: 0, songList: 0 }));
vi.mock("./features/frame/TopBar", async (original) => {
  const real = await original<typeof import("./features/frame/TopBar")>();
  return {
    ...real,
    TopBar: (props: ComponentProps<typeof real.TopBar>) => {
      renders.topBar++;
      return <real.TopBar {...props} />;
    },
  };
});
vi.mock("./ui/useRowWindow", async (original) => {
  const real = await original<typeof import("./ui/useRowWindow")>();
  return {
    ...real,
    useRowWindow: (...args: Parameters<typeof real.useRowWindow>) => {
      renders.songList++;
      return real.useRowWindow(...args);
    },
  };
});

import { App } from "./App";

const library = makeLibrary(30);
let media: FakeMedia;

beforeEach(() => {
  localStorage.clear();
  fake.state.rows = library.map(({ favorite: _f, ...row }) => row);
  media = installFakeMedia();
});
afterEach(() => media.restore());

describe("a playing track", () => {
  it.each([
    ["the player bar", false, ".player-bar .seek-time", ".player-bar input.slider"],
    ["the docked player", true, ".docked-player-time-row > span", ".docked-player-seek input.slider"],
  ])("redraws only the position on %s at each time report, not the page or the track list", async (_, docked, timeText, slider) => {
    localStorage.setItem("zarvik_docked_mode", String(docked));
    const { container } = render(<App />);
    await act(async () => {});
    fireEvent.click(screen.getByText("Zenék"));
    fireEvent.click(container.querySelectorAll(".song-list .row-play-btn")[2]!);
    const audio = container.querySelector("audio")!;
    act(() => media.loadMetadata(audio, 600));
    const before = { ...renders };
    expect(before.topBar * before.songList).toBeGreaterThan(0);
    // A re-render of a controlled range input rewrites its type, name and value attributes, and
    // each write costs the web view a style pass; a report should move the thumb and the fill only.
    const written = new Set<string>();
    const watch = new MutationObserver((records) => records.forEach((r) => written.add(r.attributeName!)));
    watch.observe(container.querySelector(slider)!, { attributes: true });

    for (let second = 1; second <= 40; second++) act(() => media.timeUpdate(audio, second + 0.25));

    watch.takeRecords().forEach((r) => written.add(r.attributeName!));
    watch.disconnect();
    expect([...written]).toEqual(["style"]);
    expect(renders).toEqual(before);
    expect(container.querySelector(timeText)!.textContent).toBe("0:40");
    expect(container.querySelector<HTMLInputElement>(slider)!.value).toBe("40.25");
    expect(container.querySelector(".song-row.active .song-title")!.textContent).toBe("Title 3");
  });
});
