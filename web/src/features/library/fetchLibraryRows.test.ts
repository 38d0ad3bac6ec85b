import { describe, expect, it } from "vitest";
import { createClient } from "@supabase/supabase-js";
import { fetchLibraryRows, type SongRow } from "./library";

// The real client library against a stand-in for a hosted backend's row endpoint: it orders by
// created_at then id, honours limit and offset, and answers at most `cap` rows per select.
let clients = 0;
// With `counts`, it tells the total when asked for an exact count, as the hosted backend does;
// `delayOf` holds an answer back by that many milliseconds.
interface HostedOptions {
  counts?: boolean;
  delayOf?: (offset: number) => number;
}
function hostedSongs(rows: SongRow[], cap: number, failAtOffset: number | null = null, options: HostedOptions = {}) {
  const requests: { offset: number; limit: number | null }[] = [];
  const flight = { now: 0, most: 0 };
  const fetch = async (input: RequestInfo | URL, init?: RequestInit): Promise<Response> => {
    const url = new URL(String(input instanceof Request ? input.url : input));
    const prefer = new Headers(init?.headers ?? (input instanceof Request ? input.headers : undefined)).get("Prefer") ?? "";
    flight.most = Math.max(flight.most, ++flight.now);
    try {
      await new Promise((r) => setTimeout(r, options.delayOf?.(Number(url.searchParams.get("offset") ?? 0)) ?? 0));
      return answer(url, prefer);
    } finally {
      flight.now--;
    }
  };
  const answer = (url: URL, prefer: string): Response => {
    const offset = Number(url.searchParams.get("offset") ?? 0);
    const limitParam = url.searchParams.get("limit");
    const limit = limitParam === null ? null : Number(limitParam);
    requests.push({ offset, limit });
    if (url.searchParams.get("order") !== "created_at.asc,id.asc") {
      return new Response(JSON.stringify({ message: "unexpected order" }), { status: 400 });
    }
    if (offset === failAtOffset) return new Response(JSON.stringify({ message: "boom" }), { status: 500 });
    const take = Math.min(limit ?? cap, cap);
    const body = rows.slice(offset, offset + take);
    const headers: Record<string, string> = { "Content-Type": "application/json" };
    if (options.counts && prefer.includes("count=exact")) {
      headers["Content-Range"] = `${body.length ? `${offset}-${offset + body.length - 1}` : "*"}/${rows.length}`;
    }
    return new Response(JSON.stringify(body), { status: 200, headers });
  };
  const client = createClient("http://hosted.test", "anon-key", {
    auth: { persistSession: false, autoRefreshToken: false, storageKey: `hosted-${++clients}` },
    global: { fetch },
  });
  return { client, requests, flight };
}

const rowsOf = (n: number): SongRow[] =>
  Array.from({ length: n }, (_, i) => ({
    id: i + 1,
    title: `Title ${i + 1}`,
    artist: "A",
    uploaded_by: "alex",
    file_url: "",
    cover_url: "",
    is_private: false,
    created_at: new Date(Date.UTC(2024, 0, 1) + i * 1000).toISOString(),
  }));

describe("fetchLibraryRows against a backend that caps a select at 1,000 rows", () => {
  it.each([0, 1, 999, 1000, 1001, 2500])("gets every one of %s rows in upload order", async (n) => {
    const all = rowsOf(n);
    const { client, requests } = hostedSongs(all, 1000);
    const got = await fetchLibraryRows(client, "alex");
    expect(got?.length).toBe(n);
    expect(got?.map((r) => r.id)).toEqual(all.map((r) => r.id));
    expect(requests.every((r) => r.limit === 1000)).toBe(true);
    expect(requests.map((r) => r.offset)).toEqual(Array.from({ length: Math.floor(n / 1000) + 1 }, (_, i) => i * 1000));
  });

  it("gives nothing when a later page fails, so the library stays as it was", async () => {
    const { client } = hostedSongs(rowsOf(2500), 1000, 1000);
    expect(await fetchLibraryRows(client, "alex")).toBeNull();
  });
});

describe("fetchLibraryRows once the first answer tells the count", () => {
  it.each([
    [999, 1],
    [1000, 1],
    [1001, 2],
    [2500, 3],
    [9000, 9],
  ])("gets every one of %s rows in upload order in %s selects", async (n, selects) => {
    const all = rowsOf(n);
    const { client, requests } = hostedSongs(all, 1000, null, { counts: true });
    const got = await fetchLibraryRows(client, "alex");
    expect(got?.map((r) => r.id)).toEqual(all.map((r) => r.id));
    expect([...requests.map((r) => r.offset)].sort((a, b) => a - b)).toEqual(Array.from({ length: selects }, (_, i) => i * 1000));
    expect(requests.every((r) => r.limit === 1000)).toBe(true);
  });

  it("asks for the later pages a few at a time and keeps their order when they answer out of it", async () => {
    const all = rowsOf(9500);
    // Later pages answer sooner.
    const { client, flight } = hostedSongs(all, 1000, null, { counts: true, delayOf: (offset) => (offset === 0 ? 0 : 60 - offset / 200) });
    const got = await fetchLibraryRows(client, "alex");
    expect(got?.map((r) => r.id)).toEqual(all.map((r) => r.id));
    expect(flight.most).toBe(4);
  });

  it("gives nothing when one of the later pages fails", async () => {
    const { client } = hostedSongs(rowsOf(6000), 1000, 3000, { counts: true });
    expect(await fetchLibraryRows(client, "alex")).toBeNull();
  });
});
