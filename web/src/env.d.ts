declare const __TAVRO_SUPABASE_URL_OVERRIDE__: string;
declare const __TAVRO_SUPABASE_KEY_OVERRIDE__: string;

// A style sheet as text (Vite's `?inline`), for one the page adds only in some cases.
declare module "*.css?inline" {
  const css: string;
  export default css;
}
