import { describe, expect, it } from "vitest";
import { fireEvent, render } from "@testing-library/react";
import { NextCard } from "./NextCard";
import { makeSong } from "../../test/fixtures";

describe("NextCard", () => {
  it("shows the cover, the label and the title, and no artist", () => {
    const song = makeSong(4, { title: "Négy", artist: "Csilla", cover_url: "http://127.0.0.1:5/c4.png" });
    const { container } = render(<NextCard song={song} />);
    const card = container.firstElementChild as HTMLElement;
    expect(card.className).toBe("next-card");
    expect([...card.children].map((c) => c.className)).toEqual(["cover cover-sm", "next-card-info"]);
    const img = card.querySelector(".cover img") as HTMLImageElement;
    expect([img.getAttribute("src"), img.getAttribute("alt")]).toEqual([song.cover_url, ""]);
    expect(card.querySelector(".next-label")!.textContent).toBe("Next");
    expect(card.querySelector(".next-title")!.textContent).toBe("Négy");
    expect(card.textContent).not.toContain("Csilla");
  });

  it("shows 🎵 only without a cover; a broken cover leaves the box empty", () => {
    const bare = render(<NextCard song={makeSong(1)} />);
    expect(bare.container.querySelector(".cover")!.textContent).toBe("🎵");
    bare.unmount();
    const broken = render(<NextCard song={makeSong(2, { cover_url: "http://127.0.0.1:9/gone.png" })} />);
    const img = broken.container.querySelector(".cover img") as HTMLImageElement;
    fireEvent.error(img);
    expect(img.style.display).toBe("none");
    expect(broken.container.querySelector(".cover")!.textContent).toBe("");
  });
});
