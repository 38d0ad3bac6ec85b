import { describe, expect, it } from "vitest";
import { createClient } from "@supabase/supabase-js";
import { fetchLibraryRows, type SongRow } from "./library";

// The real client library against a stand-in for a hosted backend's row endpoint: it orders by
// created_at then id, honours limit and offset, and answers at most `cap` rows per select.
let clients = 0;
function hostedSongs(rows: SongRow[], cap: number, failAtOffset: number | null = null) {
  const requests: { offset: number; limit: number | null }[] = [];
  const fetch = async (input: RequestInfo | URL): Promise<Response> => {
    const url = new URL(String(input instanceof Request ? input.url : input));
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
    return new Response(JSON.stringify(body), { status: 200, headers: { "Content-Type": "application/json" } });
  };
  const client = createClient("http://hosted.test", "anon-key", {
    auth: { persistSession: false, autoRefreshToken: false, storageKey: `hosted-${++clients}` },
    global: { fetch },
  });
  return { client, requests };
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
