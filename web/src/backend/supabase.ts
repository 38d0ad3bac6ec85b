import { createClient } from "@supabase/supabase-js";
import { supabaseAnonKey, supabaseUrl } from "./buildSettings";
import { retryAfterNotes } from "./retryAfter";
import { sessionStore } from "./sessionStore";

export const supabase = createClient(supabaseUrl, supabaseAnonKey, {
  auth: { storage: sessionStore },
  global: { fetch: retryAfterNotes.fetch },
});
