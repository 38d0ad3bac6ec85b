// Builds the page into its own directory with the test backend's address, so
// the tests never touch dist/ or a backend on the default port.
import { build } from "vite";
import { mkdtemp } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

const webDir = fileURLToPath(new URL("../../../", import.meta.url));

/** outDir: a directory to build into (emptied first); a new one when not given. */
export async function buildPage({ supabaseUrl, supabaseAnonKey, outDir: given }) {
  const outDir = given ?? (await mkdtemp(join(tmpdir(), "tavro-page-")));
  const saved = { ...process.env };
  process.env.TAVRO_SUPABASE_URL = supabaseUrl;
  process.env.TAVRO_SUPABASE_ANON_KEY = supabaseAnonKey ?? "";
  process.env.TAVRO_WEB_OUT_DIR = outDir;
  try {
    await build({ configFile: join(webDir, "vite.config.ts"), logLevel: "warn" });
  } finally {
    for (const key of ["TAVRO_SUPABASE_URL", "TAVRO_SUPABASE_ANON_KEY", "TAVRO_WEB_OUT_DIR"]) {
      if (saved[key] === undefined) delete process.env[key];
      else process.env[key] = saved[key];
    }
  }
  return outDir;
}
