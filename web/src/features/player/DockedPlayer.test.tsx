import { describe, expect, it, vi } from "vitest";
import { act, fireEvent, render } from "@testing-library/react";
import { DockedPlayer, type DockedPlayerProps } from "./DockedPlayer";
import { Icon } from "../../ui/Icon";
import { makeSong } from "../../test/fixtures";
import { makeTransport, type TransportValues } from "../../test/transport";
import type { Song } from "../../types";

const song = makeSong(1, { title: "Első", artist: "Anna", cover_url: "http://127.0.0.1:5/c1.png" });
const next = makeSong(2, { title: "Második", artist: "Béla", cover_url: "http://127.0.0.1:5/c2.png" });

function setup(over: TransportValues & { song?: Song; nextSong?: Song | undefined } = {}) {
  const { song: _song, nextSong: _next, ...values } = over;
  const props: DockedPlayerProps = {
    song: over.song ?? song,
    nextSong: "nextSong" in over ? over.nextSong : next,
    accentColor: "#ff3366",
    transport: makeTransport(values),
    onClose: vi.fn(),
    onSeek: vi.fn(),
  };
  const view = render(<DockedPlayer {...props} />);
  const root = view.container.querySelector(".docked-player") as HTMLElement;
  const buttons = [...root.querySelectorAll(".docked-player-controls > button")] as HTMLButtonElement[];
  const seek = root.querySelector(".docked-player-seek input.slider") as HTMLInputElement;
  const vol = root.querySelector(".docked-player-volume input.slider") as HTMLInputElement;
  return { props, t: props.transport, view, root, buttons, seek, vol };
}

const iconOf = (el: Element | null) => el?.querySelector("svg")?.innerHTML ?? "";
function iconMarkup(name: string): string {
  const { container, unmount } = render(<Icon name={name} />);
  const markup = container.querySelector("svg")!.innerHTML;
  unmount();
  return markup;
}

describe("DockedPlayer layout", () => {
  it("stacks backdrop, content and footer in order", () => {
    const { root } = setup();
    expect([...root.children].map((c) => c.className)).toEqual(["docked-backdrop", "docked-content"]);
    expect(root.querySelector(".docked-backdrop")!.getAttribute("aria-hidden")).toBe("true");
    expect(root.querySelector(".docked-backdrop > span.docked-glow")!.textContent).toBe("");
    expect([...root.querySelector(".docked-content")!.children].map((c) => c.className)).toEqual([
      "docked-player-close",
      "docked-player-cover",
      "docked-player-info",
      "docked-player-seek",
      "docked-player-controls",
      "docked-player-volume",
      "docked-next",
      "docked-footer",
    ]);
    expect(root.querySelector(".docked-player-title")!.textContent).toBe("Első");
    expect(root.querySelector(".docked-player-artist")!.textContent).toBe("Anna");
    const footer = root.querySelector(".docked-footer")!;
    expect(footer.getAttribute("aria-hidden")).toBe("true");
    expect(footer.querySelectorAll(".docked-eq > i")).toHaveLength(5);
    expect(footer.querySelector(".docked-footer-brand")!.textContent).toBe("Tavro");
  });

  it("the close button calls onClose", () => {
    const { root, props } = setup();
    const close = root.querySelector(".docked-player-close") as HTMLButtonElement;
    expect(close.title).toBe("Bezárás");
    expect(iconOf(close)).toBe(iconMarkup("close"));
    expect(close.querySelector("svg")!.getAttribute("width")).toBe("13");
    fireEvent.click(close);
    expect(props.onClose).toHaveBeenCalledTimes(1);
  });

  it("the cover spins only while playing", () => {
    expect(setup().root.querySelector(".docked-player-cover")!.className).toBe("docked-player-cover");
    expect(setup({ isPlaying: true }).root.querySelector(".docked-player-cover")!.className).toBe("docked-player-cover spinning");
  });
});

describe("DockedPlayer covers", () => {
  it("shows the music icon only for a track without a cover; a broken image leaves the box empty", () => {
    const none = setup({ song: { ...song, cover_url: "" }, nextSong: { ...next, cover_url: "" } });
    expect(iconOf(none.root.querySelector(".docked-player-cover"))).toBe(iconMarkup("music"));
    expect(none.root.querySelector(".docked-player-cover svg")!.getAttribute("width")).toBe("34");
    expect(iconOf(none.root.querySelector(".docked-next .cover"))).toBe(iconMarkup("music"));
    expect(none.root.querySelector(".docked-next .cover svg")!.getAttribute("width")).toBe("16");
    none.view.unmount();

    const broken = setup();
    for (const box of [".docked-player-cover", ".docked-next .cover.cover-sm"]) {
      const img = broken.root.querySelector(`${box} img`) as HTMLImageElement;
      expect(img.getAttribute("alt")).toBe("");
      fireEvent.error(img);
      expect(img.style.display).toBe("none");
      expect(broken.root.querySelector(`${box} svg`)).toBeNull();
    }
    expect(broken.root.querySelector(".docked-player-cover img")!.getAttribute("src")).toBe(song.cover_url);
    expect(broken.root.querySelector(".docked-next .cover img")!.getAttribute("src")).toBe(next.cover_url);
  });
});

describe("DockedPlayer controls", () => {
  it("has five titled buttons wired to their callbacks", () => {
    const { buttons, t } = setup();
    expect(buttons.map((b) => b.className)).toEqual(["icon-btn", "icon-btn", "docked-player-play-btn", "icon-btn", "icon-btn"]);
    expect(buttons.map((b) => b.title)).toEqual(["Keverés", "Előző", "Lejátszás", "Következő", "Ismétlés kikapcsolva"]);
    expect(buttons.map(iconOf)).toEqual(["shuffle", "prev", "play", "next", "repeat"].map(iconMarkup));
    expect(buttons.map((b) => b.querySelector("svg")!.getAttribute("width"))).toEqual(["17", "19", "17", "19", "17"]);
    buttons.forEach((b) => fireEvent.click(b));
    expect(t.onToggleShuffle).toHaveBeenCalledTimes(1);
    expect(t.onSkip).toHaveBeenNthCalledWith(1, -1);
    expect(t.onTogglePlay).toHaveBeenCalledTimes(1);
    expect(t.onSkip).toHaveBeenNthCalledWith(2, 1);
    expect(t.onToggleRepeat).toHaveBeenCalledTimes(1);
  });

  it("the play button carries the accent and a title that follows the state", () => {
    const paused = setup();
    expect(paused.buttons[2]!.style.background).toBe("rgb(255, 51, 102)");
    paused.view.rerender(<DockedPlayer {...paused.props} transport={{ ...paused.t, isPlaying: true }} />);
    expect(paused.buttons[2]!.title).toBe("Szünet");
    expect(iconOf(paused.buttons[2]!)).toBe(iconMarkup("pause"));
  });

  it.each([
    ["off", "icon-btn", "Ismétlés kikapcsolva", "repeat"],
    ["all", "icon-btn active", "Összes ismétlése", "repeat"],
    ["one", "icon-btn active", "Adott zene ismétlése", "repeat-one"],
  ] as const)("repeat %s", (repeatMode, className, title, icon) => {
    const repeat = setup({ repeatMode }).buttons[4]!;
    expect([repeat.className, repeat.title, iconOf(repeat)]).toEqual([className, title, iconMarkup(icon)]);
  });

  it("shuffle is active exactly while on", () => {
    expect(setup({ isShuffle: true }).buttons[0]!.className).toBe("icon-btn active");
  });
});

describe("DockedPlayer sliders", () => {
  it.each([
    [30, 120, "120", "25%", ["0:30", "2:00"]],
    [5, 0, "0", "0%", ["0:05", "0:00"]],
    [5, NaN, "0", "0%", ["0:05", "0:00"]],
  ])("seek at %f of %f: max %s, fill %s", (currentTime, duration, max, fill, times) => {
    const { seek, root } = setup({ currentTime, duration });
    expect([seek.min, seek.getAttribute("max"), seek.step]).toEqual(["0", max, "1"]);
    expect(seek.style.getPropertyValue("--slider-pos")).toBe(fill);
    expect([...root.querySelectorAll(".docked-player-time-row > *")].map((t) => t.textContent)).toEqual(times);
  });

  it("seeks in whole seconds and hands the value on", () => {
    const { seek, props } = setup({ currentTime: 3, duration: 100 });
    expect(seek.value).toBe("3");
    fireEvent.change(seek, { target: { value: "42" } });
    expect(props.onSeek).toHaveBeenCalledWith(42);
  });

  it("a seek leaves the thumb at the reported position until the element reports the new one", () => {
    const { seek, t } = setup({ currentTime: 3, duration: 100 });
    fireEvent.change(seek, { target: { value: "42" } });
    expect(seek.value).toBe("3");
    act(() => t.currentTime.set(42));
    expect(seek.value).toBe("42");
  });

  it("the slider and the time follow each position report", () => {
    const { seek, root, t } = setup({ currentTime: 3, duration: 120 });
    act(() => t.currentTime.set(90));
    expect(seek.value).toBe("90");
    expect(seek.style.getPropertyValue("--slider-pos")).toBe("75%");
    expect(root.querySelector(".docked-player-time-row > span")!.textContent).toBe("1:30");
  });

  it.each([
    [0, "volume-mute", "0%"],
    [0.49, "volume-low", "49%"],
    [0.5, "volume", "50%"],
    [0.333, "volume-low", "33%"],
  ])("volume %f draws %s and shows %s", (volume, icon, pct) => {
    const { root, vol } = setup({ volume });
    const box = root.querySelector(".docked-player-volume")!;
    expect(box.firstElementChild!.tagName.toLowerCase()).toBe("svg");
    expect(box.firstElementChild!.getAttribute("width")).toBe("15");
    expect(iconOf(box)).toBe(iconMarkup(icon));
    expect([vol.min, vol.max, vol.step]).toEqual(["0", "1", "0.01"]);
    expect(vol.style.getPropertyValue("--slider-pos")).toBe(pct);
    expect(root.querySelector(".docked-player-volume-pct")!.textContent).toBe(pct);
  });

  it("volume changes hand the number on", () => {
    const { vol, t } = setup();
    fireEvent.change(vol, { target: { value: "0.25" } });
    expect(t.onVolumeChange).toHaveBeenCalledWith(0.25);
  });
});

describe("UP NEXT card", () => {
  it("names the next track and plays it on a click anywhere", () => {
    const { root, t } = setup();
    const card = root.querySelector(".docked-next") as HTMLElement;
    expect(card.title).toBe("Következő lejátszása");
    expect(card.querySelector(".docked-next-label")!.textContent).toBe("UP NEXT");
    const row = card.querySelector(".docked-next-row")!;
    expect([...row.children].map((c) => c.getAttribute("class"))).toEqual(["cover cover-sm", "song-info", "docked-next-hint"]);
    expect(row.querySelector(".song-title")!.textContent).toBe("Második");
    expect(row.querySelector(".song-artist")!.textContent).toBe("Béla");
    const hint = row.querySelector(".docked-next-hint")!;
    expect([hint.tagName.toLowerCase(), hint.innerHTML, hint.getAttribute("width")]).toEqual(["svg", iconMarkup("next"), "16"]);
    fireEvent.click(row.querySelector(".song-artist")!);
    fireEvent.click(card);
    expect(vi.mocked(t.onSkip).mock.calls).toEqual([[1], [1]]);
  });

  it.each([
    ["no next track", undefined],
    ["the next track is the current one", song],
    ["the next track has the current id", { ...next, id: song.id }],
  ])("is hidden when %s", (_name, nextSong) => {
    expect(setup({ nextSong }).root.querySelector(".docked-next")).toBeNull();
  });

  it("compares ids strictly: 1 and \"1\" are different tracks", () => {
    expect(setup({ nextSong: { ...next, id: "1" } }).root.querySelector(".docked-next")).not.toBeNull();
  });
});
