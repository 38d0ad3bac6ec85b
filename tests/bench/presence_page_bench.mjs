// The page-side latency of update_discord_presence through the real bridge while the
// Discord client reads slowly, next to a no-op command in the same run (update_now_playing
// without media controls: started without a session bus, so the command has nothing to do).
//
//   TAVRO_BIN=build/src/tavro node tests/bench/presence_page_bench.mjs [calls=10000] [read-delay-ms=5]
import { join } from "node:path";
import { PAGE_INVOKE, startSession, launchTavro } from "../e2e/support/harness.mjs";
import { startDiscordDouble } from "../e2e/nowplaying/support.mjs";

const calls = Number(process.argv[2] ?? 10000);
const readDelayMs = Number(process.argv[3] ?? 20);

const session = await startSession();
const run = await launchTavro(session, { env: { DBUS_SESSION_BUS_ADDRESS: "unix:path=/nonexistent/tavro-bench-bus" } });
let discord;
try {
  await run.waitForEvent("page-ready");
  discord = await startDiscordDouble(join(session.home.XDG_RUNTIME_DIR, "discord-ipc-0"), { readDelayMs });
  const result = await run.evalBody(
    `${PAGE_INVOKE}
    // The page's clock is coarse (about 1 ms), so the median is taken over the mean of
    // batches of calls; the maximum is the slowest single call.
    const batch = 25;
    const noop = { batches: [], max: 0 }, presence = { batches: [], max: 0 };
    const cover = "https://cdn.test/storage/v1/object/public/Zarvik-music/covers/cover.png";
    const timed = async (into, command, args) => {
      const t = performance.now();
      await invoke(command, args);
      const took = performance.now() - t;
      into.max = Math.max(into.max, took);
      return took;
    };
    for (let i = 0; i < ${calls}; i += batch) {
      // Interleaved batches so both see the same load.
      let sum = 0;
      for (let j = i; j < i + batch; j++) sum += await timed(noop, "update_now_playing", { title: "Dal " + j, artist: "Ákos", isPlaying: j % 2 === 0 });
      noop.batches.push(sum / batch);
      sum = 0;
      for (let j = i; j < i + batch; j++) sum += await timed(presence, "update_discord_presence", { title: "Dal " + j, artist: "Ákos", cover, isPlaying: j % 2 === 0 });
      presence.batches.push(sum / batch);
    }
    const figures = (f) => { f.batches.sort((a, b) => a - b); return { median: f.batches[f.batches.length >> 1], max: f.max }; };
    return { noop: figures(noop), presence: figures(presence) };`,
    600000,
  );
  const ms = (v) => v.toFixed(3).padStart(9);
  console.log(`calls: ${calls} of each, Discord double pauses ${readDelayMs} ms after each read`);
  console.log(`no-op command (update_now_playing, no controls): median ${ms(result.noop.median)} ms   max ${ms(result.noop.max)} ms`);
  console.log(`update_discord_presence:                        median ${ms(result.presence.median)} ms   max ${ms(result.presence.max)} ms`);
  console.log(`ratio (median): ${(result.presence.median / result.noop.median).toFixed(2)}  (target: within 1.20)`);
  console.log(`activities the double had read when the flood ended: ${discord.activities().length} of ${calls}`);
} finally {
  await discord?.stop();
  await run.stop();
  await session.stop();
}
