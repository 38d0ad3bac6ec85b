import { describe, expect, it } from "vitest";
import { render } from "@testing-library/react";
import { BackgroundLayers } from "./BackgroundLayers";
import { cssUrl } from "../../ui/cssUrl";

function layers(bgImage: string, bgIsVideo: boolean, coverUrl: string | undefined) {
  const { container } = render(<BackgroundLayers bgImage={bgImage} bgIsVideo={bgIsVideo} coverUrl={coverUrl} />);
  return [...container.children] as HTMLElement[];
}

const VIDEO = "http://127.0.0.1:9/local/%2Fv%2Fa.mp4";
const IMAGE = "http://127.0.0.1:9/local/%2Fp%2Fa.png";
const COVER = "http://127.0.0.1:5/storage/v1/object/public/Zarvik-music/covers/a.png";

describe("BackgroundLayers", () => {
  it("draws a looping, muted, inline video for a video background", () => {
    const [backdrop, overlay] = layers(VIDEO, true, COVER);
    const video = backdrop as HTMLVideoElement;
    expect(video.tagName).toBe("VIDEO");
    expect(video.className).toBe("bg-layer bg-video");
    expect(video.getAttribute("src")).toBe(VIDEO);
    expect([video.autoplay, video.loop, video.muted, video.hasAttribute("playsinline")]).toEqual([true, true, true, true]);
    expect(overlay!.className).toBe("bg-overlay");
  });

  it.each([
    ["a custom image wins over the cover", IMAGE, false, COVER, cssUrl(IMAGE)],
    ["without a custom background the cover shows", "", false, COVER, cssUrl(COVER)],
    ["a stale video flag without a background shows the cover", "", true, COVER, cssUrl(COVER)],
    ["a track without a cover shows none", "", false, "", ""],
    ["no current track shows none", "", false, undefined, ""],
  ])("%s", (_name, bgImage, bgIsVideo, coverUrl, backgroundImage) => {
    const [backdrop, overlay, ...rest] = layers(bgImage, bgIsVideo, coverUrl);
    expect(backdrop!.tagName).toBe("DIV");
    expect(backdrop!.className).toBe("bg-layer");
    expect(backdrop!.style.backgroundImage).toBe(backgroundImage);
    expect(overlay!.className).toBe("bg-overlay");
    expect(rest).toEqual([]);
  });
});

describe("cssUrl", () => {
  it("quotes the URL so parentheses, quotes and spaces stay inside it", () => {
    const url = "http://127.0.0.1:9/local/%2Fa%20(1)'s.png";
    expect(cssUrl(url)).toBe(`url("${url}")`);
    expect(cssUrl('http://h/a"b\\c.png')).toBe('url("http://h/a\\"b\\\\c.png")');
    expect(cssUrl("http://h/a\nb")).toBe('url("http://h/a\\a b")');
  });
});
