import { describe, expect, it, vi } from "vitest";
import { fireEvent, render } from "@testing-library/react";
import { HomeDashboard } from "./HomeDashboard";
import { makeLibrary, makeSong } from "../../test/fixtures";

const titles = (container: HTMLElement, selector: string) => [...container.querySelectorAll(selector)].map((el) => el.textContent);

describe("HomeDashboard", () => {
  it("shows the empty state for an empty library", () => {
    const { container } = render(<HomeDashboard library={[]} onPlaySong={vi.fn()} onSeeAll={vi.fn()} />);
    expect(container.querySelector(".section-count")!.textContent).toBe("0 zeneszám");
    expect(container.querySelector(".home-empty")!.textContent).toBe("Még nincs zenéd a könyvtárban.Adj hozzá számokat, és itt jelennek meg.");
    expect(container.querySelector(".featured-grid")).toBeNull();
    expect(container.querySelector(".home-library-preview")).toBeNull();
  });

  it.each([
    [3, ["Title 3", "Title 2", "Title 1"], ["Title 1", "Title 2", "Title 3"]],
    [10, ["Title 10", "Title 9", "Title 8", "Title 7"], ["Title 1", "Title 2", "Title 3", "Title 4", "Title 5", "Title 6"]],
  ])("a library of %s songs", (n, cards, rows) => {
    const { container } = render(<HomeDashboard library={makeLibrary(n)} onPlaySong={vi.fn()} onSeeAll={vi.fn()} />);
    expect(container.querySelector(".section-count")!.textContent).toBe(`${n} zeneszám`);
    expect(titles(container, ".featured-title")).toEqual(cards);
    expect(titles(container, ".home-track-title")).toEqual(rows);
    expect(titles(container, ".home-track-index")).toEqual(rows.map((_, i) => String(i + 1)));
  });

  it("starts songs from cards and rows and opens the full list", () => {
    const onPlaySong = vi.fn();
    const onSeeAll = vi.fn();
    const library = makeLibrary(2);
    const { container } = render(<HomeDashboard library={library} onPlaySong={onPlaySong} onSeeAll={onSeeAll} />);
    fireEvent.click(container.querySelector(".featured-card")!);
    expect(onPlaySong).toHaveBeenLastCalledWith(library[1]);
    fireEvent.click(container.querySelector(".home-track-row")!);
    expect(onPlaySong).toHaveBeenLastCalledWith(library[0]);
    const seeAll = container.querySelector(".home-see-all")!;
    expect(seeAll.textContent).toBe("Összes megtekintése ");
    fireEvent.click(seeAll);
    expect(onSeeAll).toHaveBeenCalled();
  });

  it("draws covers and keeps a broken one visible", () => {
    const { container } = render(
      <HomeDashboard library={[makeSong(1, { cover_url: "http://covers.test/x.png" }), makeSong(2)]} onPlaySong={vi.fn()} onSeeAll={vi.fn()} />,
    );
    const img = container.querySelector<HTMLImageElement>(".home-track-cover img")!;
    fireEvent.error(img);
    expect(img.style.display).toBe("");
    expect(container.querySelectorAll(".featured-art-mark")).toHaveLength(1);
    expect(container.querySelector(".home-track-play")!.tagName.toLowerCase()).toBe("svg");
  });
});
