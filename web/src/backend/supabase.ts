import { createClient } from "@supabase/supabase-js";
import { supabaseAnonKey, supabaseUrl } from "./buildSettings";
import { sessionStore } from "./sessionStore";

export const supabase = createClient(supabaseUrl, supabaseAnonKey, { auth: { storage: sessionStore } });
