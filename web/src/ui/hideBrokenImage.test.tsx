import { describe, expect, it, vi } from "vitest";
import { act, fireEvent, render } from "@testing-library/react";
import type { ReactElement } from "react";
import type { Song } from "../types";
import { makeSong } from "../test/fixtures";
import { PlayerBar } from "../features/player/PlayerBar";
import { DockedPlayer } from "../features/player/DockedPlayer";
import { NextCard } from "../features/player/NextCard";
import { makeTransport } from "../test/transport";

const transport = makeTransport({ isPlaying: true });
const other = makeSong(99, { cover_url: "" });

// Each surface, drawn for one track, with the box that shows its cover.
const surfaces: [string, (s: Song) => ReactElement, string][] = [
  ["the player bar", (s) => <PlayerBar song={s} transport={transport} onSeek={vi.fn()} />, ".player-bar .cover"],
  ["the docked player", (s) => <DockedPlayer song={s} nextSong={other} accentColor="#7c5cff" transport={transport} onClose={vi.fn()} onSeek={vi.fn()} />, ".docked-player-cover"],
  ["the UP NEXT card", (s) => <DockedPlayer song={other} nextSong={s} accentColor="#7c5cff" transport={transport} onClose={vi.fn()} onSeek={vi.fn()} />, ".docked-next .cover"],
  ["the next-track card", (s) => <NextCard song={s} />, ".next-card .cover"],
];

const broken = makeSong(1, { cover_url: "http://127.0.0.1:9/gone.png" });
const good = makeSong(2, { cover_url: "http://127.0.0.1:9/there.png" });
const sameBroken = makeSong(3, { cover_url: broken.cover_url });

describe.each(surfaces)("a broken cover on %s", (_, draw, box) => {
  it("hides that picture only: the next track's cover shows", async () => {
    const view = render(draw(broken));
    const img = () => view.container.querySelector<HTMLImageElement>(`${box} img`)!;
    fireEvent.error(img());
    expect(img().style.display).toBe("none");
    view.rerender(draw(good));
    await act(async () => {});
    expect(img().getAttribute("src")).toBe(good.cover_url);
    expect(img().style.display).toBe("");
  });

  it("shows the picture when it loads after all, as after an error that lands late", () => {
    const view = render(draw(broken));
    const img = view.container.querySelector<HTMLImageElement>(`${box} img`)!;
    fireEvent.error(img);
    fireEvent.load(img);
    expect(img.style.display).toBe("");
  });

  it("stays hidden for a next track with the same broken address", async () => {
    const view = render(draw(broken));
    const img = () => view.container.querySelector<HTMLImageElement>(`${box} img`)!;
    fireEvent.error(img());
    view.rerender(draw(sameBroken));
    await act(async () => {});
    expect(img().style.display).toBe("none");
  });
});
