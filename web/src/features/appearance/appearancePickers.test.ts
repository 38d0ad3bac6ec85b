// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { isVideoPath, pickBackgroundFile, pickProfilePicture } from "./appearancePickers";
import { LOCAL_FILE_BASE, startLoopbackShell, type LoopbackShell } from "../../../tests/bridge/index.mjs";

describe("isVideoPath", () => {
  it.each([
    ["/home/a/clip.mp4", true],
    ["/home/a/CLIP.MP4", true],
    ["/home/a/loop.webm", true],
    ["/home/a/take.MoV", true],
    ["/home/a/anim.gif", false],
    ["/home/a/photo.jpeg", false],
    ["/home/a/my.mp4/background", false],
    ["/home/a/noextension", false],
    ["C:\\Users\\a\\Videók\\intro.Mp4", true],
  ])("%s -> %s", (path, video) => {
    expect(isVideoPath(path)).toBe(video);
  });
});

describe("native picks", () => {
  let bridge: LoopbackShell;
  beforeEach(async () => {
    bridge = await startLoopbackShell();
    bridge.install();
  });
  afterEach(() => bridge.close());

  it("asks for one background with its filter and maps the path to a local-file URL", async () => {
    bridge.answer("plugin:dialog|open", "/home/a/Vids/Intro Loop.MP4");
    expect(await pickBackgroundFile()).toEqual({
      url: LOCAL_FILE_BASE + encodeURIComponent("/home/a/Vids/Intro Loop.MP4"),
      isVideo: true,
    });
    expect(bridge.calls).toEqual([
      {
        command: "plugin:dialog|open",
        args: {
          options: {
            multiple: false,
            filters: [{ name: "Háttér", extensions: ["png", "jpg", "jpeg", "webp", "gif", "mp4", "webm", "mov"] }],
          },
        },
      },
    ]);
  });

  it("asks for one picture with its filter", async () => {
    bridge.answer("plugin:dialog|open", "/home/a/me.png");
    expect(await pickProfilePicture()).toBe(LOCAL_FILE_BASE + encodeURIComponent("/home/a/me.png"));
    expect(bridge.calls[0]!.args).toEqual({
      options: { multiple: false, filters: [{ name: "Profilkép", extensions: ["png", "jpg", "jpeg", "webp", "gif"] }] },
    });
  });

  it("gives null for a cancelled, refused or odd answer", async () => {
    expect(await pickBackgroundFile()).toBeNull();
    bridge.answer("plugin:dialog|open", ["/a.png", "/b.png"]);
    expect(await pickProfilePicture()).toBeNull();
    bridge.answer("plugin:dialog|open", new Error("not allowed"));
    expect(await pickProfilePicture()).toBeNull();
    expect(await pickBackgroundFile()).toBeNull();
  });

  it("gives null outside the shell", async () => {
    delete window.__TAVRO__;
    expect(await pickBackgroundFile()).toBeNull();
  });
});
