import { describe, expect, it } from "vitest";
import { createClient } from "@supabase/supabase-js";
import { createRetryAfterNotes, parseRetryAfter } from "./retryAfter";

const NOW = Date.parse("2026-03-01T12:00:00Z");

describe("parseRetryAfter", () => {
  it.each([
    [null, null],
    ["120", 120],
    [" 0 ", 0],
    ["Sun, 01 Mar 2026 12:01:30 GMT", 90],
    ["Sun, 01 Mar 2026 11:59:00 GMT", 0],
    ["soon", null],
    ["-5", null],
  ])("reads %j as %j", (value, seconds) => {
    expect(parseRetryAfter(value, NOW)).toBe(seconds);
  });
});

describe("createRetryAfterNotes", () => {
  const tooMany = (headers: Record<string, string>) =>
    new Response(JSON.stringify({ code: "over_request_rate_limit", error_code: "over_request_rate_limit", msg: "Request rate limit reached" }), {
      status: 429,
      headers: { "Content-Type": "application/json", "X-Supabase-Api-Version": "2024-01-01", ...headers },
    });

  // The real client library, with the answer of the server scripted.
  function clientAnswering(answer: () => Response, clock: { now: number }) {
    const notes = createRetryAfterNotes(() => async () => answer(), () => clock.now);
    const client = createClient("http://127.0.0.1:9", "sb_publishable_test", {
      auth: { persistSession: false, autoRefreshToken: false },
      global: { fetch: notes.fetch },
    });
    return { notes, client };
  }

  it("keeps the wait of a refused sign-in for the form, once, less the time gone by", async () => {
    const clock = { now: NOW };
    const { notes, client } = clientAnswering(() => tooMany({ "Retry-After": "120" }), clock);
    const { error } = await client.auth.signInWithPassword({ email: "alex@users.test", password: "pw" });
    expect(error?.status).toBe(429);
    clock.now += 30_000;
    expect(notes.take()).toBe(90);
    expect(notes.take()).toBeNull();
  });

  it.each([
    ["no Retry-After", {}, 0],
    ["a wait that has run out", { "Retry-After": "10" }, 10_000],
  ])("has nothing to say with %s", async (_, headers, later) => {
    const clock = { now: NOW };
    const { notes, client } = clientAnswering(() => tooMany(headers), clock);
    await client.auth.signInWithPassword({ email: "alex@users.test", password: "pw" });
    clock.now += later;
    expect(notes.take()).toBeNull();
  });

  it("notes nothing for answers outside the auth service", async () => {
    const clock = { now: NOW };
    const { notes, client } = clientAnswering(() => tooMany({ "Retry-After": "120" }), clock);
    await client.from("songs").select("*");
    expect(notes.take()).toBeNull();
  });
});
