import settings from "../../../config/build-settings.json";

// Browser tests build the page against a backend on a free port; an empty
// override keeps the committed setting.
const urlOverride = typeof __TAVRO_SUPABASE_URL_OVERRIDE__ === "string" ? __TAVRO_SUPABASE_URL_OVERRIDE__ : "";
const keyOverride = typeof __TAVRO_SUPABASE_KEY_OVERRIDE__ === "string" ? __TAVRO_SUPABASE_KEY_OVERRIDE__ : "";

export const supabaseUrl: string = urlOverride || settings.supabaseUrl;
export const supabaseAnonKey: string = keyOverride || settings.supabaseAnonKey;
export const SONGS_BUCKET: string = settings.SONGS_BUCKET;
export const PSEUDO_EMAIL_DOMAIN: string = settings.PSEUDO_EMAIL_DOMAIN;
export const OEMBED_HOSTS: Readonly<Record<string, string>> = settings.OEMBED_HOSTS;
