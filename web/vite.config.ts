import { defineConfig } from "vitest/config";
import { fileURLToPath } from "node:url";
import { resolve } from "node:path";

const webDir = fileURLToPath(new URL(".", import.meta.url));

// Tests build the page against a backend on a free port; the override is read
// here only, so the embedded default stays the committed setting.
const supabaseUrlOverride = process.env.TAVRO_SUPABASE_URL;
const supabaseKeyOverride = process.env.TAVRO_SUPABASE_ANON_KEY;
const outDir = process.env.TAVRO_WEB_OUT_DIR ? resolve(process.env.TAVRO_WEB_OUT_DIR) : resolve(webDir, "../dist");

export default defineConfig({
  root: webDir,
  base: "/",
  publicDir: resolve(webDir, "public"),
  define: {
    __TAVRO_SUPABASE_URL_OVERRIDE__: JSON.stringify(supabaseUrlOverride ?? ""),
    __TAVRO_SUPABASE_KEY_OVERRIDE__: JSON.stringify(supabaseKeyOverride ?? ""),
  },
  build: {
    outDir,
    emptyOutDir: true,
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    modulePreload: false,
    // The engine keeps a script with any character past Latin-1 as 16-bit text, twice the
    // bytes to hold and scan; escaped, the whole script stays 8-bit.
    rolldownOptions: { output: { charset: "ascii" } },
  },
  test: {
    root: webDir,
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
    globals: true,
    // The suite shares the machine with window and browser tests; give waits room.
    testTimeout: 30000,
    setupFiles: [resolve(webDir, "src/test-setup.ts")],
  },
});
