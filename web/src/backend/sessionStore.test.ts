import { beforeEach, describe, expect, it } from "vitest";
import { createSessionStore } from "./sessionStore";

beforeEach(() => localStorage.clear());

describe("the client's session store", () => {
  it("forgets only the keys the client used, and tells whether a record is left", () => {
    localStorage.setItem("zarvik_favorites", "[1]");
    localStorage.setItem("sb-127-auth-token", '{"stale":true}');
    const store = createSessionStore(() => localStorage);
    expect(store.holdsRecord()).toBe(false);
    expect(store.getItem("sb-127-auth-token")).toBe('{"stale":true}');
    store.setItem("sb-127-auth-token-user", "{}");
    expect(store.holdsRecord()).toBe(true);
    store.forget();
    expect(store.holdsRecord()).toBe(false);
    expect(localStorage.getItem("sb-127-auth-token")).toBeNull();
    expect(localStorage.getItem("sb-127-auth-token-user")).toBeNull();
    expect(localStorage.getItem("zarvik_favorites")).toBe("[1]");
  });
});
