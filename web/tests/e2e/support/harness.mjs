// One end-to-end environment: the real backend on a free loopback port, the
// page built against it and served on loopback, the native end of the bridge, and
// Debian's Chromium driven by playwright-core.
import { chromium } from "playwright-core";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { existsSync } from "node:fs";
import { fileURLToPath, pathToFileURL } from "node:url";
import { buildPage } from "./build-page.mjs";
import { serveDirectory } from "./static-server.mjs";
import { pageBridgeScript, startLoopbackShell } from "../../bridge/index.mjs";

const repoRoot = fileURLToPath(new URL("../../../../", import.meta.url));
const CHROMIUM = process.env.TAVRO_CHROMIUM ?? "/usr/bin/chromium";
export const CHROMIUM_ARGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  // The shell's web view plays on request; headless Chromium would otherwise
  // refuse play() without a user gesture.
  "--autoplay-policy=no-user-gesture-required",
];

// What the shell's document-start script does where only a CPU rasteriser draws the page. WebKit
// runs it once the root element exists; Chromium runs init scripts before, so it waits for it.
const CPU_RASTER_MARK = `(() => {
  const mark = () => document.documentElement.classList.add("cpu-raster");
  if (document.documentElement) return mark();
  new MutationObserver((_, observer) => {
    if (!document.documentElement) return;
    observer.disconnect();
    mark();
  }).observe(document, { childList: true });
})();`;

/** The backend answers the page's origin here as it answers the app protocol's in the program. */
async function startBackend(pageOrigin) {
  const bin = process.env.TAVRO_BACKEND_BIN;
  if (!bin || !existsSync(bin)) throw new Error("TAVRO_BACKEND_BIN must name the built tavro-backend binary");
  const support = join(repoRoot, "backend/tests/support/start-backend.mjs");
  const { startBackend: start } = await import(pathToFileURL(support).href);
  return start({ allowOrigins: [pageOrigin] });
}

function isLoopback(url) {
  try {
    const { protocol, hostname } = new URL(url);
    if (protocol === "data:" || protocol === "blob:" || protocol === "about:") return true;
    return hostname === "127.0.0.1" || hostname === "localhost" || hostname === "[::1]";
  } catch {
    return false;
  }
}

/** `withBackend: false` builds the page against a closed loopback port, for flows that never reach it. */
export async function startEnvironment({ withBackend = true } = {}) {
  const cleanups = [];
  const cleanup = async () => {
    for (const fn of cleanups.reverse()) {
      try {
        await fn();
      } catch {
        /* keep cleaning */
      }
    }
  };
  try {
    // The site comes first: its origin is one the backend must know when it starts.
    const outDir = await mkdtemp(join(tmpdir(), "tavro-page-"));
    cleanups.push(() => rm(outDir, { recursive: true, force: true }));
    const site = await serveDirectory(outDir);
    cleanups.push(() => site.stop());
    const backend = withBackend
      ? await startBackend(new URL(site.url).origin)
      : { url: "http://127.0.0.1:9", key: "sb_publishable_unused" };
    if (withBackend) cleanups.push(() => backend.stop());
    await buildPage({ supabaseUrl: backend.url, supabaseAnonKey: backend.key, outDir });
    const bridge = await startLoopbackShell();
    cleanups.push(() => bridge.close());

    const env = {
      backend,
      bridge,
      siteUrl: site.url,
      contexts: [],
      /**
       * A browser profile of its own (fresh local storage), with the bridge stand-in.
       * `cpuRaster`: the root carries the class the shell sets where only a CPU rasteriser draws.
       */
      async newProfile({ cpuRaster = false } = {}) {
        const userDataDir = await mkdtemp(join(tmpdir(), "tavro-chromium-"));
        const context = await chromium.launchPersistentContext(userDataDir, {
          executablePath: CHROMIUM,
          headless: true,
          args: CHROMIUM_ARGS,
          viewport: { width: 1280, height: 800 },
          timeout: 30_000,
        });
        cleanups.push(() => rm(userDataDir, { recursive: true, force: true }));
        cleanups.push(() => context.close());
        await context.route("**/*", (route) => (isLoopback(route.request().url()) ? route.continue() : route.abort()));
        await context.addInitScript({ content: pageBridgeScript(bridge.base) });
        if (cpuRaster) await context.addInitScript({ content: CPU_RASTER_MARK });
        context.setDefaultTimeout(15_000);
        const page = context.pages()[0] ?? (await context.newPage());
        const errors = [];
        page.on("pageerror", (e) => errors.push(e));
        await page.goto(site.url);
        return { context, page, errors };
      },
      stop: cleanup,
    };
    return env;
  } catch (error) {
    await cleanup();
    throw error;
  }
}
