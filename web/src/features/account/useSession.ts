import { useCallback, useEffect, useState } from "react";
import { flushSync } from "react-dom";
import type { Session } from "@supabase/supabase-js";
import { supabase } from "../../backend/supabase";

export interface SessionState {
  session: Session | null;
  sessionLoaded: boolean;
  /** Drops the session on the page, for a sign-out that ended it on this machine only. */
  clearSession: () => void;
}

// `onSignedOut` runs for every end of a session: the page's own sign-out, and
// the client library's own (a refresh refused after a sign-out elsewhere, a
// revoked token).
export function useSession(onSignedOut?: () => void): SessionState {
  const [session, setSession] = useState<Session | null>(null);
  const [sessionLoaded, setSessionLoaded] = useState(false);

  useEffect(() => {
    let active = true;
    supabase.auth
      .getSession()
      .then(({ data, error }) => {
        if (!active) return;
        // The answer usually comes before the first frame; drawn at once, that frame is the
        // screen the session decides rather than the loading screen a frame ahead of it.
        flushSync(() => {
          setSession(error ? null : (data.session ?? null));
          setSessionLoaded(true);
        });
      })
      .catch(() => {
        if (!active) return;
        setSession(null);
        setSessionLoaded(true);
      });
    const { data } = supabase.auth.onAuthStateChange((_event, next) => {
      if (!active) return;
      if (!next) onSignedOut?.();
      setSession(next ?? null);
    });
    return () => {
      active = false;
      data.subscription.unsubscribe();
    };
    // The subscription lives as long as App; the callback is read through a ref by the caller.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const clearSession = useCallback(() => setSession(null), []);

  return { session, sessionLoaded, clearSession };
}
