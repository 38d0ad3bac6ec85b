import { describe, expect, it } from "vitest";
import { render } from "@testing-library/react";
import { Icon } from "./Icon";
import { paths } from "./iconPaths";

const NAMES = [
  "play", "pause", "next", "prev", "shuffle", "repeat", "repeat-one", "volume", "volume-low", "volume-mute",
  "heart", "heart-filled", "search", "image", "plus", "close", "back", "expand", "collapse", "music", "list",
  "library", "user", "logout", "shop", "camera", "drag", "edit", "check", "minimize", "maximize", "palette",
  "lock", "trash", "settings", "home", "download",
];

describe("Icon", () => {
  it("has exactly the 37 named icons, each with shapes", () => {
    expect(Object.keys(paths).sort()).toEqual([...NAMES].sort());
    for (const name of NAMES) {
      const { container, unmount } = render(<Icon name={name} />);
      expect(container.querySelector("svg")!.children.length, name).toBeGreaterThan(0);
      unmount();
    }
  });

  it("draws at 18 with the stroke settings by default", () => {
    const { container } = render(<Icon name="search" />);
    const svg = container.querySelector("svg")!;
    expect(svg.getAttribute("width")).toBe("18");
    expect(svg.getAttribute("height")).toBe("18");
    expect(svg.getAttribute("viewBox")).toBe("0 0 24 24");
    expect(svg.getAttribute("fill")).toBe("none");
    expect(svg.getAttribute("stroke")).toBe("currentColor");
    expect(svg.getAttribute("stroke-width")).toBe("2");
    expect(svg.getAttribute("stroke-linecap")).toBe("round");
    expect(svg.getAttribute("stroke-linejoin")).toBe("round");
    expect(svg.getAttribute("aria-hidden")).toBe("true");
    expect(svg.getAttribute("focusable")).toBe("false");
  });

  it("passes a caller's className and overrides on to the svg", () => {
    const { container } = render(<Icon name="play" size={14} className="home-track-play" strokeWidth={3} />);
    const svg = container.querySelector("svg")!;
    expect(svg.getAttribute("class")).toBe("home-track-play");
    expect(svg.getAttribute("width")).toBe("14");
    expect(svg.getAttribute("stroke-width")).toBe("3");
  });

  it("draws the play and pause shapes as given", () => {
    const play = render(<Icon name="play" />).container.querySelector("path")!;
    expect(play.getAttribute("d")).toBe("M8 5.5v13l11-6.5z");
    expect(play.getAttribute("fill")).toBe("currentColor");
    const rects = render(<Icon name="pause" />).container.querySelectorAll("rect");
    expect([...rects].map((r) => [r.getAttribute("x"), r.getAttribute("y"), r.getAttribute("width"), r.getAttribute("height"), r.getAttribute("rx")])).toEqual([
      ["6", "5", "4", "14", "1"],
      ["14", "5", "4", "14", "1"],
    ]);
  });

  it.each(["nope", "toString", "constructor"])("draws an empty svg for the unknown name %s", (name) => {
    const svg = render(<Icon name={name} size={20} />).container.querySelector("svg")!;
    expect(svg.children.length).toBe(0);
    expect(svg.getAttribute("width")).toBe("20");
  });
});
