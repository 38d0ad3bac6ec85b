declare const __TAVRO_SUPABASE_URL_OVERRIDE__: string;
declare const __TAVRO_SUPABASE_KEY_OVERRIDE__: string;
