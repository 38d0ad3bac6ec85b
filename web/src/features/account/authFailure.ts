import { isAuthError, isAuthRetryableFetchError } from "@supabase/supabase-js";

/** Why the backend did not sign the user in or up, as far as the form can tell them. */
export type AuthFailure =
  | { kind: "refused" }
  | { kind: "rateLimited"; waitSeconds: number | null }
  | { kind: "unreachable" }
  | { kind: "nameTooLong" };

const RATE_LIMIT_CODES = new Set(["over_request_rate_limit", "over_email_send_rate_limit", "over_sms_send_rate_limit"]);

// Mail systems take local parts of up to 64 octets; past that a refused
// address is most likely refused for its length.
const STANDARD_LOCAL_PART_BYTES = 64;

/** The hosted service names its wait in the message: "… only request this after 42 seconds." */
function waitInMessage(message: string): number | null {
  const found = /after (\d+) seconds?/i.exec(message);
  return found ? Number(found[1]) : null;
}

function addressRefused(code: string | undefined, message: string): boolean {
  return code === "email_address_invalid" || (code === "validation_failed" && /e-?mail/i.test(message));
}

/**
 * `retryAfter`: the wait the answer's Retry-After header named, if any.
 * `email`: the address that was sent.
 */
export function authFailureOf(error: unknown, email: string, retryAfter: number | null = null): AuthFailure {
  if (!isAuthError(error)) return { kind: "refused" };
  if (isAuthRetryableFetchError(error)) return { kind: "unreachable" };
  const { status, code, message } = error;
  if (status === 429 || (code !== undefined && RATE_LIMIT_CODES.has(code))) {
    return { kind: "rateLimited", waitSeconds: retryAfter ?? waitInMessage(message) };
  }
  if (status !== undefined && status >= 500) return { kind: "unreachable" };
  const localPartBytes = new TextEncoder().encode(email.slice(0, email.lastIndexOf("@"))).length;
  if (addressRefused(code, message) && localPartBytes > STANDARD_LOCAL_PART_BYTES) return { kind: "nameTooLong" };
  return { kind: "refused" };
}

function waitText(seconds: number): string {
  return seconds < 60 ? `${seconds} másodperc` : `${Math.ceil(seconds / 60)} perc`;
}

/** The form's message; `refusedText` is the mode's own text for a refusal. */
export function authFailureText(failure: AuthFailure, refusedText: string): string {
  switch (failure.kind) {
    case "refused":
      return refusedText;
    case "rateLimited":
      return failure.waitSeconds === null || failure.waitSeconds <= 0
        ? "Túl sok próbálkozás. Várj egy kicsit, és próbáld újra."
        : `Túl sok próbálkozás. Próbáld újra ${waitText(failure.waitSeconds)} múlva.`;
    case "unreachable":
      return "A szolgáltatás nem érhető el. Ellenőrizd a kapcsolatot, és próbáld újra.";
    case "nameTooLong":
      return "Túl hosszú a név. Válassz rövidebbet.";
  }
}
