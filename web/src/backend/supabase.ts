import { createClient } from "@supabase/supabase-js";
import { supabaseAnonKey, supabaseUrl } from "./buildSettings";

export const supabase = createClient(supabaseUrl, supabaseAnonKey);
