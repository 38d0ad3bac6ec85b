// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";
import { act, fireEvent, render } from "@testing-library/react";
import { PlayerBar, type PlayerBarProps } from "./PlayerBar";
import { Icon } from "../../ui/Icon";
import { makeTransport, type TransportValues } from "../../test/transport";
import type { Song } from "../../types";

const song: Song = {
  id: "s1",
  title: "Első dal",
  artist: "Előadó",
  uploaded_by: "anna",
  file_url: "http://127.0.0.1/a.wav",
  cover_url: "http://127.0.0.1/a.png",
  is_private: false,
  created_at: "2026-01-01T00:00:00Z",
  favorite: false,
};

function setup(over: TransportValues & { song?: Song | undefined } = {}) {
  const { song: _song, ...values } = over;
  const props: PlayerBarProps = {
    song: "song" in over ? over.song : song,
    transport: makeTransport(values),
    onSeek: vi.fn(),
  };
  const view = render(<PlayerBar {...props} />);
  const bar = view.container.querySelector(".player-bar") as HTMLElement;
  const buttons = [...bar.querySelectorAll(".player-buttons > button")] as HTMLButtonElement[];
  const [seek, vol] = [...bar.querySelectorAll("input.slider")] as HTMLInputElement[];
  return { props, t: props.transport, view, bar, buttons, seek, vol };
}

/** The shapes drawn inside an element's icon, to compare with a named icon. */
function iconOf(el: Element): string {
  return el.querySelector("svg")?.innerHTML ?? "";
}
function iconMarkup(name: string): string {
  const { container, unmount } = render(<Icon name={name} />);
  const markup = container.querySelector("svg")!.innerHTML;
  unmount();
  return markup;
}

describe("PlayerBar without a current track", () => {
  it("shows only the empty message", () => {
    const { bar } = setup({ song: undefined });
    expect(bar.children).toHaveLength(1);
    const p = bar.firstElementChild as HTMLElement;
    expect(p.tagName).toBe("P");
    expect(p.textContent).toBe("Nincs zene lejátszás alatt");
    expect(p.style.color).toBe("rgb(136, 136, 136)");
    expect(p.style.margin).toBe("auto");
  });
});

describe("PlayerBar with a track", () => {
  it("lays out the three blocks and the track", () => {
    const { bar } = setup();
    expect([...bar.children].map((c) => c.className)).toEqual(["player-current", "player-controls", "volume-control"]);
    expect(bar.querySelector(".player-current .cover.cover-lg img")?.getAttribute("src")).toBe(song.cover_url);
    expect(bar.querySelector(".player-current .cover img")?.getAttribute("alt")).toBe("");
    expect(bar.querySelector(".song-info .song-title")?.textContent).toBe("Első dal");
    expect(bar.querySelector(".song-info .song-artist")?.textContent).toBe("Előadó");
    expect([...bar.querySelector(".player-controls")!.children].map((c) => c.className)).toEqual(["player-buttons", "seek-bar"]);
  });

  it("the play button is the only control without a title", () => {
    const { buttons } = setup();
    expect(buttons.map((b) => b.className)).toEqual(["icon-btn", "icon-btn", "icon-btn play-btn", "icon-btn", "icon-btn"]);
    expect(buttons.map((b) => b.getAttribute("title"))).toEqual(["Keverés", "Előző", null, "Következő", "Ismétlés kikapcsolva"]);
  });

  it("shows 🎵 only for a track without a cover, and an empty box for a broken one", () => {
    const noCover = setup({ song: { ...song, cover_url: "" } });
    expect(noCover.bar.querySelector(".cover")?.textContent).toBe("🎵");
    noCover.view.unmount();

    const broken = setup();
    const img = broken.bar.querySelector(".cover img") as HTMLImageElement;
    fireEvent.error(img);
    expect(img.style.display).toBe("none");
    expect(broken.bar.querySelector(".cover")?.textContent).toBe("");
  });

  it("wires every control to its callback", () => {
    const { props, t, buttons, seek, vol } = setup({ duration: 200, currentTime: 10 });
    buttons.forEach((b) => fireEvent.click(b));
    expect(t.onToggleShuffle).toHaveBeenCalledTimes(1);
    expect(t.onSkip).toHaveBeenNthCalledWith(1, -1);
    expect(t.onSkip).toHaveBeenNthCalledWith(2, 1);
    expect(t.onTogglePlay).toHaveBeenCalledTimes(1);
    expect(t.onToggleRepeat).toHaveBeenCalledTimes(1);
    fireEvent.change(seek, { target: { value: "42.5" } });
    fireEvent.change(seek, { target: { value: "43" } });
    expect(props.onSeek).toHaveBeenNthCalledWith(1, 42.5);
    expect(props.onSeek).toHaveBeenNthCalledWith(2, 43);
    fireEvent.change(vol, { target: { value: "0.25" } });
    expect(t.onVolumeChange).toHaveBeenCalledWith(0.25);
  });

  it.each([
    [false, "play"],
    [true, "pause"],
  ])("isPlaying %s draws %s", (isPlaying, icon) => {
    const { buttons } = setup({ isPlaying });
    expect(iconOf(buttons[2])).toBe(iconMarkup(icon));
    expect(buttons[2].querySelector("svg")?.getAttribute("width")).toBe("18");
  });

  it("each button draws its named icon", () => {
    const { buttons } = setup();
    expect(buttons.map(iconOf)).toEqual(["shuffle", "prev", "play", "next", "repeat"].map(iconMarkup));
    expect(buttons.map((b) => b.querySelector("svg")?.getAttribute("width"))).toEqual(["16", "18", "18", "18", "16"]);
  });

  it("shuffle carries ' active' exactly while on", () => {
    expect(setup({ isShuffle: true }).buttons[0].className).toBe("icon-btn active");
  });

  it.each([
    ["off", "icon-btn", "Ismétlés kikapcsolva"],
    ["all", "icon-btn active", "Összes ismétlése"],
    ["one", "icon-btn active", "Adott zene ismétlése"],
  ] as const)("repeat mode %s: class %s, title %s", (repeatMode, className, title) => {
    const { buttons } = setup({ repeatMode });
    expect(buttons[4].className).toBe(className);
    expect(buttons[4].getAttribute("title")).toBe(title);
    expect(buttons[4].querySelector("svg")?.getAttribute("width")).toBe("16");
  });

  it.each([
    ["off", "repeat"],
    ["all", "repeat"],
    ["one", "repeat-one"],
  ] as const)("repeat mode %s draws %s", (repeatMode, icon) => {
    expect(iconOf(setup({ repeatMode }).buttons[4])).toBe(iconMarkup(icon));
  });

  it("stepping the repeat mode walks title and icon through off, all, one, off", () => {
    const { view, props, buttons } = setup();
    const seen: (string | null)[] = [buttons[4].getAttribute("title")];
    for (const repeatMode of ["all", "one", "off"] as const) {
      view.rerender(<PlayerBar {...props} transport={{ ...props.transport, repeatMode }} />);
      seen.push(buttons[4].getAttribute("title"));
    }
    expect(seen).toEqual(["Ismétlés kikapcsolva", "Összes ismétlése", "Adott zene ismétlése", "Ismétlés kikapcsolva"]);
  });
});

describe("seek slider", () => {
  it.each([
    ["a normal track", 30, 120, "120", "25%", "0:30", "2:00"],
    ["fill is not rounded", 10, 30, "30", `${(10 / 30) * 100}%`, "0:10", "0:30"],
    ["duration 0", 5, 0, "0", "0%", "0:05", "0:00"],
    ["duration not a number", 5, NaN, "0", "0%", "0:05", "0:00"],
    ["endless duration", 5, Infinity, "0", "0%", "0:05", "0:00"],
  ])("%s", (_name, currentTime, duration, max, fill, left, right) => {
    const { seek, bar } = setup({ currentTime, duration });
    expect(seek.min).toBe("0");
    expect(seek.getAttribute("max")).toBe(max);
    expect(seek.step).toBe("0.1");
    expect(seek.style.getPropertyValue("--slider-pos")).toBe(fill);
    const times = [...bar.querySelectorAll(".seek-bar > .seek-time")].map((t) => t.textContent);
    expect(times).toEqual([left, right]);
    const order = [...bar.querySelector(".seek-bar")!.children].map((c) => c.tagName);
    expect(order).toEqual(["SPAN", "INPUT", "SPAN"]);
  });

  it("with the player's bar seek, which sets the position, the thumb and the time move at once", () => {
    const { seek, bar, t, view, props } = setup({ currentTime: 10, duration: 200 });
    view.rerender(<PlayerBar {...props} onSeek={(seconds) => t.currentTime.set(seconds)} />);
    act(() => {
      fireEvent.change(seek, { target: { value: "150" } });
    });
    expect(seek.value).toBe("150");
    expect(seek.style.getPropertyValue("--slider-pos")).toBe("75%");
    expect(bar.querySelector(".seek-bar > .seek-time")!.textContent).toBe("2:30");
  });

  it("the thumb, its fill and the left time follow each position report", () => {
    const { seek, bar, t } = setup({ currentTime: 10, duration: 200 });
    expect(seek.value).toBe("10");
    act(() => t.currentTime.set(50.5));
    expect(seek.value).toBe("50.5");
    expect(seek.style.getPropertyValue("--slider-pos")).toBe(`${(50.5 / 200) * 100}%`);
    expect(bar.querySelector(".seek-bar > .seek-time")!.textContent).toBe("0:50");
  });

  it("skips a report that leaves the thumb on the pixel it is drawn on, and draws the next that moves it", () => {
    const width = vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(200);
    try {
      const { seek, t } = setup({ currentTime: 10, duration: 200 });
      const shown = (seconds: number) => {
        act(() => t.currentTime.set(seconds));
        return [seek.value, seek.style.getPropertyValue("--slider-pos")];
      };
      // One second a pixel at this width (and the test's device pixel ratio of 1).
      expect(shown(10.25)).toEqual(["10", "5%"]);
      expect(shown(10.75)).toEqual(["10.75", `${(10.75 / 200) * 100}%`]);
      expect(shown(11.2)).toEqual(["10.75", `${(10.75 / 200) * 100}%`]);
      expect(shown(9)).toEqual(["9", "4.5%"]);
    } finally {
      width.mockRestore();
    }
  });

  it("while playing, a step of the thumb under three pixels waits for the left time's next change; three, a jump back or a pause draw at once", () => {
    const width = vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(800);
    try {
      const { seek, bar, t, view, props } = setup({ currentTime: 10, duration: 200, isPlaying: true });
      const shown = () => [seek.value, seek.style.getPropertyValue("--slider-pos"), bar.querySelector(".seek-bar > .seek-time")!.textContent];
      const drawnAt = (seconds: number) => [String(seconds), `${(seconds / 200) * 100}%`];
      // Four pixels a second at this width.
      const steps: [number, number, string][] = [
        [10.1, 10, "0:10"], // the same pixel
        [10.2, 10, "0:10"], // one pixel on, the time unchanged: held
        [10.6, 10, "0:10"], // two: held
        [10.8, 10.8, "0:10"], // three
        [11.1, 11.1, "0:11"], // one, with the time's change: the same frame
        [11.5, 11.1, "0:11"], // two: held
        [12.05, 12.05, "0:12"],
        [12.3, 12.05, "0:12"],
        [9, 9, "0:09"], // back
        [9.2, 9, "0:09"], // held
      ];
      for (const [seconds, thumb, time] of steps) {
        act(() => t.currentTime.set(seconds));
        expect([seconds, ...shown()]).toEqual([seconds, ...drawnAt(thumb), time]);
      }
      view.rerender(<PlayerBar {...props} transport={{ ...t, isPlaying: false }} />);
      expect(shown()).toEqual([...drawnAt(9.2), "0:09"]);
      // Paused, every pixel is drawn (a seek from the dock waits for no clock).
      act(() => t.currentTime.set(9.45));
      expect(shown()).toEqual([...drawnAt(9.45), "0:09"]);
    } finally {
      width.mockRestore();
    }
  });

  it("holds the left time's box at its laid out size while the text keeps its length, and measures it anew when the length changes", () => {
    let laidOut = true;
    const measured: string[] = [];
    // A label laid out freely is as wide as its text needs beyond its 36 px minimum.
    const rect = vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
      measured.push(this.textContent ?? "");
      const free = !this.style.width && laidOut;
      return { width: free ? Math.max(36, (this.textContent ?? "").length * 7.25) : 0, height: free ? 11.5 : 0 } as DOMRect;
    });
    try {
      const { bar, t } = setup({ currentTime: 595, duration: 4000 });
      const label = bar.querySelector(".seek-bar > .seek-time") as HTMLElement;
      const box = () => [label.textContent, label.style.width, label.style.height, label.style.contain];
      expect(box()).toEqual(["9:55", "36px", "11.5px", "size layout"]);
      act(() => t.currentTime.set(599.5));
      expect(box()).toEqual(["9:59", "36px", "11.5px", "size layout"]);
      expect(measured).toEqual(["9:55"]);
      act(() => t.currentTime.set(600));
      expect(box()).toEqual(["10:00", "36.25px", "11.5px", "size layout"]);
      act(() => t.currentTime.set(6000));
      expect(box()).toEqual(["100:00", "43.5px", "11.5px", "size layout"]);
      // A label that is not laid out (hidden) keeps its own layout.
      laidOut = false;
      act(() => t.currentTime.set(5));
      expect(box()).toEqual(["0:05", "", "", ""]);
      expect(measured).toEqual(["9:55", "10:00", "100:00", "0:05"]);
    } finally {
      rect.mockRestore();
    }
  });

  it("measures the left time's box anew when a web font arrives", () => {
    let glyph = 7.25;
    const rect = vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
      const free = !this.style.width;
      return { width: free ? Math.max(36, (this.textContent ?? "").length * glyph) : 0, height: free ? 11.5 : 0 } as DOMRect;
    });
    const fonts = new EventTarget();
    Object.defineProperty(document, "fonts", { value: fonts, configurable: true });
    try {
      const { bar, view } = setup({ currentTime: 600, duration: 4000 });
      const label = bar.querySelector(".seek-bar > .seek-time") as HTMLElement;
      expect(label.style.width).toBe("36.25px");
      glyph = 8;
      act(() => void fonts.dispatchEvent(new Event("loadingdone")));
      expect(label.style.width).toBe("40px");
      view.unmount();
      glyph = 9;
      fonts.dispatchEvent(new Event("loadingdone"));
      expect(label.style.width).toBe("40px");
    } finally {
      rect.mockRestore();
      Reflect.deleteProperty(document, "fonts");
    }
  });
});

describe("volume", () => {
  it.each([
    [0, "0%"],
    [0.49, "49%"],
    [0.5, "50%"],
    [0.333, "33%"],
    [1, "100%"],
  ])("volume %f shows %s", (volume, pct) => {
    const { vol, bar } = setup({ volume });
    expect(bar.querySelector(".volume-pct")?.textContent).toBe(pct);
    expect(vol.style.getPropertyValue("--slider-pos")).toBe(pct);
    expect([vol.min, vol.max, vol.step]).toEqual(["0", "1", "0.01"]);
    expect(bar.querySelector(".volume-icon svg")?.getAttribute("width")).toBe("16");
  });

  it.each([
    [0, "volume-mute"],
    [0.01, "volume-low"],
    [0.49, "volume-low"],
    [0.5, "volume"],
    [1, "volume"],
  ])("volume %f draws %s", (volume, icon) => {
    expect(iconOf(setup({ volume }).bar.querySelector(".volume-icon")!)).toBe(iconMarkup(icon));
  });
});
