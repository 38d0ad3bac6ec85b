import { describe, expect, it } from "vitest";
import type { Session } from "@supabase/supabase-js";
import { boundUsername, libraryFilter, quoteFilterValue, toPseudoEmail, usernameOf } from "./account";

const session = (email: string | undefined, metadata: Record<string, unknown> = {}) =>
  ({ user: { email, user_metadata: metadata } }) as unknown as Session;

describe("toPseudoEmail", () => {
  it.each([
    ["  Alex ", "alex@d.test"],
    ["alex", "alex@d.test"],
    ["ALEX", "alex@d.test"],
    ["Ádám", "ádám@d.test"],
    ["\tIstván\n", "istván@d.test"],
    ["ÉVA", "\u00e9va@d.test"],
    ["E\u0301va", "\u00e9va@d.test"],
    ["ΟΔΥΣΣΕΥΣ", "οδυσσευς@d.test"],
    ["İstván", "i\u0307stván@d.test"],
  ])("%j -> %s", (name, expected) => {
    expect(toPseudoEmail(name, "d.test")).toBe(expected);
  });

  it("binds the name trimmed and composed, its case kept", () => {
    expect(boundUsername("  E\u0301va ")).toBe("\u00c9va");
  });
});

describe("usernameOf", () => {
  it.each([
    ["metadata name wins", session("alex@d.test", { username: "Alex" }), "Alex"],
    ["empty metadata falls back to the address", session("alex@d.test", { username: "" }), "alex"],
    ["non-text metadata falls back", session("bob@d.test", { username: 5 }), "bob"],
    ["only up to the first @", session("a@b@d.test"), "a"],
    ["no e-mail", session(undefined), ""],
    ["no session", null, ""],
  ])("%s", (_label, value, expected) => {
    expect(usernameOf(value)).toBe(expected);
  });
});

describe("library filter", () => {
  it.each([
    ["alex", 'is_private.eq.false,uploaded_by.eq."alex"'],
    ["a,b.c(d)", 'is_private.eq.false,uploaded_by.eq."a,b.c(d)"'],
    ['say "hi"', 'is_private.eq.false,uploaded_by.eq."say \\"hi\\""'],
    ["back\\slash", 'is_private.eq.false,uploaded_by.eq."back\\\\slash"'],
    ["Ádám Éva", 'is_private.eq.false,uploaded_by.eq."Ádám Éva"'],
  ])("%j", (name, expected) => {
    expect(libraryFilter(name)).toBe(expected);
  });

  it("cannot be closed early by a quote at the end", () => {
    expect(quoteFilterValue('x\\",is_private.eq.true')).toBe('"x\\\\\\",is_private.eq.true"');
  });
});
