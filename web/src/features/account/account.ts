import type { Session } from "@supabase/supabase-js";
import { PSEUDO_EMAIL_DOMAIN } from "../../backend/buildSettings";

// Accounts are keyed by e-mail; a user name maps to one address whatever
// its letter case, surrounding spaces or Unicode composition. Both backends
// fold names the same way: NFC, toLowerCase, NFC.
export function toPseudoEmail(name: string, domain: string = PSEUDO_EMAIL_DOMAIN): string {
  return `${boundUsername(name).toLowerCase().normalize("NFC")}@${domain}`;
}

// The name as the account binds it: trimmed and in NFC, its letter case kept.
export function boundUsername(name: string): string {
  return name.trim().normalize("NFC");
}

export function usernameOf(session: Session | null | undefined): string {
  const user = session?.user;
  if (!user) return "";
  const fromMetadata: unknown = user.user_metadata?.username;
  if (typeof fromMetadata === "string" && fromMetadata !== "") return fromMetadata;
  const email = user.email ?? "";
  if (email === "") return "";
  const at = email.indexOf("@");
  return at === -1 ? email : email.slice(0, at);
}

// The user name goes into the OR filter as one double-quoted value, with the
// quote and backslash escaped, so no character of it can add or change a
// condition. The client library URL-encodes the whole filter once.
export function quoteFilterValue(value: string): string {
  return `"${value.replace(/\\/g, "\\\\").replace(/"/g, '\\"')}"`;
}

export function libraryFilter(username: string): string {
  return `is_private.eq.false,uploaded_by.eq.${quoteFilterValue(username)}`;
}
