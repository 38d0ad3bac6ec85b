import { supabase } from "../../backend/supabase";
import { sessionStore, type SessionStore } from "../../backend/sessionStore";

type AuthClient = Pick<typeof supabase, "auth">;

// Ends the session at the backend and on this machine. When the backend
// refuses or cannot be reached (an expired token that cannot be refreshed
// offline leaves the client's record in place), the record is removed here
// and the client, finding no session, signs out locally and says so.
export async function signOutHere(client: AuthClient = supabase, store: SessionStore = sessionStore): Promise<void> {
  let refused: boolean;
  try {
    refused = (await client.auth.signOut()).error !== null;
  } catch {
    refused = true;
  }
  if (!refused && !store.holdsRecord()) return;
  store.forget();
  try {
    await client.auth.signOut({ scope: "local" });
  } catch {
    /* the record is gone; the page ends the session itself */
  }
}
