import { OEMBED_HOSTS } from "../../backend/buildSettings";

export type LinkKind = "spotify" | "youtube" | "soundcloud";

export interface LinkRequest {
  kind: LinkKind;
  url: string;
}

export const LINK_STATUS = {
  unsupported: "Ez nem egy támogatott link (Spotify, YouTube vagy SoundCloud kell).",
  pending: "Lekérés...",
  failed: "Nem sikerült lekérni az adatokat.",
  spotifyFilled:
    "Cím és borítókép kitöltve. Az előadót Spotify-ról nem tudjuk lekérni — azt add meg kézzel. A zene hangját is neked kell megadnod (fájl vagy link).",
  filled: "Cím, előadó és borítókép kitöltve. A zene hangját még mindig neked kell megadnod (fájl vagy link).",
} as const;

export interface OembedHosts {
  spotify: string;
  youtube: string;
  youtubeWeb: string;
  youtubeShort: string;
  soundcloud: string;
}

function configuredHosts(): OembedHosts {
  const h = OEMBED_HOSTS;
  return {
    spotify: h.spotify ?? "",
    youtube: h.youtube ?? "",
    youtubeWeb: h.youtubeWeb ?? "",
    youtubeShort: h.youtubeShort ?? "",
    soundcloud: h.soundcloud ?? "",
  };
}

/** The oEmbed request for a link, or null when the link is of no supported kind. */
export function linkRequestOf(link: string, hosts: OembedHosts = configuredHosts()): LinkRequest | null {
  // The link travels as one query value, so nothing in it can change the address.
  const encoded = encodeURIComponent(link);
  const has = (host: string, rest: string) => host !== "" && link.includes(host + rest);
  if (has(hosts.spotify, "/track/")) {
    return { kind: "spotify", url: `https://${hosts.spotify}/oembed?url=${encoded}` };
  }
  if (has(hosts.youtube, "/watch") || has(hosts.youtubeShort, "/")) {
    return { kind: "youtube", url: `https://${hosts.youtubeWeb}/oembed?url=${encoded}&format=json` };
  }
  if (has(hosts.soundcloud, "/")) {
    return { kind: "soundcloud", url: `https://${hosts.soundcloud}/oembed?format=json&url=${encoded}` };
  }
  return null;
}

export interface OembedAnswer {
  title: string;
  author_name: string;
  thumbnail_url: string;
}

const textField = (value: unknown): string => (typeof value === "string" ? value : "");

/** One plain GET; null when it fails, is not answered with success, or the body is not a JSON object. */
export async function fetchOembed(url: string, fetchFn: typeof fetch = fetch): Promise<OembedAnswer | null> {
  try {
    const response = await fetchFn(url);
    if (!response.ok) return null;
    const body: unknown = await response.json();
    if (typeof body !== "object" || body === null || Array.isArray(body)) return null;
    const fields = body as Record<string, unknown>;
    return {
      title: textField(fields.title),
      author_name: textField(fields.author_name),
      thumbnail_url: textField(fields.thumbnail_url),
    };
  } catch {
    return null;
  }
}

/** The field changes an answer brings; fields left out stay as they are. */
export interface LinkChanges {
  title?: string;
  artist?: string;
  coverInput?: string;
  status: string;
}

export function linkAnswerChanges(kind: LinkKind, answer: OembedAnswer): LinkChanges {
  const changes: LinkChanges = { status: LINK_STATUS.filled };
  if (answer.thumbnail_url !== "") changes.coverInput = answer.thumbnail_url;
  if (kind === "spotify") {
    if (answer.title !== "") changes.title = answer.title;
    changes.status = LINK_STATUS.spotifyFilled;
    return changes;
  }
  const pieces = answer.title.split(/\s-\s/);
  if (pieces.length >= 2) {
    changes.artist = pieces[0]!.trim();
    changes.title = pieces.slice(1).join(" - ").trim();
  } else {
    changes.title = answer.title;
    if (answer.author_name !== "") changes.artist = answer.author_name;
  }
  return changes;
}
