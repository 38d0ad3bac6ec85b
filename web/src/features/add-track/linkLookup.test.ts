import { describe, expect, it, vi } from "vitest";
import { LINK_STATUS, fetchOembed, linkAnswerChanges, linkRequestOf, type OembedAnswer } from "./linkLookup";

describe("link kind and request", () => {
  it.each([
    [
      "https://open.spotify.com/track/4uLU6hMCjMI75M1A2tKUQC?si=a&b=c",
      "spotify",
      "https://open.spotify.com/oembed?url=https%3A%2F%2Fopen.spotify.com%2Ftrack%2F4uLU6hMCjMI75M1A2tKUQC%3Fsi%3Da%26b%3Dc",
    ],
    [
      "https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=1",
      "youtube",
      "https://www.youtube.com/oembed?url=https%3A%2F%2Fwww.youtube.com%2Fwatch%3Fv%3DdQw4w9WgXcQ%26t%3D1&format=json",
    ],
    ["https://youtu.be/dQw4w9WgXcQ", "youtube", "https://www.youtube.com/oembed?url=https%3A%2F%2Fyoutu.be%2FdQw4w9WgXcQ&format=json"],
    [
      "https://soundcloud.com/artist/a track#x",
      "soundcloud",
      "https://soundcloud.com/oembed?format=json&url=https%3A%2F%2Fsoundcloud.com%2Fartist%2Fa%20track%23x",
    ],
  ])("%s is %s", (link, kind, url) => {
    expect(linkRequestOf(link)).toEqual({ kind, url });
  });

  it.each([
    "https://open.spotify.com/album/1DFixLWuPkv3KT3TnV35m3",
    "https://www.youtube.com/channel/UC123",
    "https://soundcloud.com",
    "https://example.com/track/1",
    "",
  ])("%j is not supported", (link) => {
    expect(linkRequestOf(link)).toBeNull();
  });

  it("takes its hosts from the settings", () => {
    const hosts = { spotify: "s.test", youtube: "y.test", youtubeWeb: "www.y.test", youtubeShort: "y.be", soundcloud: "sc.test" };
    expect(linkRequestOf("https://y.be/abc", hosts)?.url).toBe("https://www.y.test/oembed?url=https%3A%2F%2Fy.be%2Fabc&format=json");
    expect(linkRequestOf("https://www.youtube.com/watch?v=1", hosts)).toBeNull();
  });
});

const answer = (fields: Partial<OembedAnswer>): OembedAnswer => ({ title: "", author_name: "", thumbnail_url: "", ...fields });

describe("answer rules", () => {
  it.each([
    ["youtube", answer({ title: "Anna - Dal - Élő", author_name: "AnnaVEVO" }), { artist: "Anna", title: "Dal - Élő" }],
    ["soundcloud", answer({ title: "  Béla  -  Reggel ", author_name: "bela" }), { artist: "Béla", title: "Reggel" }],
    ["youtube", answer({ title: "Egyetlen cím", author_name: "Csatorna" }), { title: "Egyetlen cím", artist: "Csatorna" }],
    ["youtube", answer({ title: "Anna-Dal", author_name: "" }), { title: "Anna-Dal" }],
    ["youtube", answer({ author_name: "Csatorna" }), { title: "", artist: "Csatorna" }],
    ["soundcloud", answer({}), { title: "" }],
  ] as const)("%s %j", (kind, a, fields) => {
    expect(linkAnswerChanges(kind, a)).toEqual({ ...fields, status: LINK_STATUS.filled });
  });

  it.each([
    [answer({ title: "Anna - Dal", author_name: "Anna" }), { title: "Anna - Dal" }],
    [answer({ author_name: "Anna" }), {}],
  ])("spotify never changes the artist: %j", (a, fields) => {
    expect(linkAnswerChanges("spotify", a)).toEqual({ ...fields, status: LINK_STATUS.spotifyFilled });
  });

  it.each(["spotify", "youtube", "soundcloud"] as const)("a %s thumbnail becomes the cover", (kind) => {
    expect(linkAnswerChanges(kind, answer({ thumbnail_url: "https://i.test/t.jpg" })).coverInput).toBe("https://i.test/t.jpg");
    expect(linkAnswerChanges(kind, answer({})).coverInput).toBeUndefined();
  });
});

describe("fetchOembed", () => {
  const respond = (body: BodyInit, status = 200) => vi.fn(async () => new Response(body, { status }));

  it("sends one plain GET and reads the three fields", async () => {
    const fetchFn = respond(JSON.stringify({ title: "T", author_name: "A", thumbnail_url: "U", html: "<iframe>" }));
    expect(await fetchOembed("https://o.test/oembed?url=x", fetchFn)).toEqual({ title: "T", author_name: "A", thumbnail_url: "U" });
    expect(fetchFn).toHaveBeenCalledTimes(1);
    expect(fetchFn).toHaveBeenCalledWith("https://o.test/oembed?url=x");
  });

  it("treats fields that are not text as missing", async () => {
    expect(await fetchOembed("u", respond(JSON.stringify({ title: 5, thumbnail_url: null })))).toEqual(answer({}));
  });

  it.each([
    ["a failed request", vi.fn(async () => Promise.reject(new TypeError("Failed to fetch")))],
    ["a 404", respond(JSON.stringify({ title: "T" }), 404)],
    ["a body that is not JSON", respond("<html>nope</html>")],
    ["a JSON body that is no object", respond("null")],
  ])("answers null for %s", async (_, fetchFn) => {
    expect(await fetchOembed("u", fetchFn as unknown as typeof fetch)).toBeNull();
  });
});
