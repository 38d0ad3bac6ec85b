// The auth client's errors carry no response headers, so the wait that an
// auth answer of 429 names in Retry-After is noted here, where the client's
// requests pass, for the sign-in form to read with the error.

export interface RetryAfterNotes {
  fetch: typeof fetch;
  /** Seconds still to wait by the last refused auth request's Retry-After, or null; each note is read once. */
  take(): number | null;
}

/** Retry-After as seconds from `now`: a delay in seconds or an HTTP date; null when absent or unreadable. */
export function parseRetryAfter(value: string | null, now: number): number | null {
  if (value === null) return null;
  const text = value.trim();
  if (/^\d+$/.test(text)) return Number(text);
  // A number of another form is no date either.
  if (/^[-+.\d\s]*$/.test(text)) return null;
  const at = Date.parse(text);
  if (Number.isNaN(at)) return null;
  return Math.max(0, Math.ceil((at - now) / 1000));
}

export function createRetryAfterNotes(
  base: () => typeof fetch = () => globalThis.fetch,
  now: () => number = Date.now,
): RetryAfterNotes {
  let note: { until: number } | null = null;
  return {
    fetch: async (input, init) => {
      const response = await base()(input, init);
      const url = input instanceof Request ? input.url : String(input);
      if (response.status === 429 && url.includes("/auth/v1/")) {
        const seconds = parseRetryAfter(response.headers.get("Retry-After"), now());
        note = seconds === null ? null : { until: now() + seconds * 1000 };
      }
      return response;
    },
    take() {
      const taken = note;
      note = null;
      if (taken === null) return null;
      const left = Math.ceil((taken.until - now()) / 1000);
      return left > 0 ? left : null;
    },
  };
}

export const retryAfterNotes = createRetryAfterNotes();
