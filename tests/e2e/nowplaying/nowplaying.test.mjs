// The now-playing integration in the real program under Xvfb: playerctl as the MPRIS client
// on a private session bus, and a Discord client double on the runtime directory's socket.
import { test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { waitFor, withTavro } from "../support/harness.mjs";
import { readFileSync } from "node:fs";
import { frame, listenToMediaEvents, playerctl, startDiscordDouble } from "./support.mjs";

const settings = JSON.parse(readFileSync(new URL("../../../config/build-settings.json", import.meta.url), "utf8"));

test("playerctl shows the page's track and its buttons reach the page as the three events", async () => {
  await withTavro({}, async (session, run) => {
    const answer = await run.invoke("update_now_playing", { title: "Dal a hídról", artist: "Ákos", isPlaying: true });
    assert.deepEqual(answer, { status: 200, type: "application/json", body: null });
    assert.equal((await playerctl(session, "metadata", "title")).out, "Dal a hídról");
    assert.equal((await playerctl(session, "metadata", "artist")).out, "Ákos");
    assert.equal((await playerctl(session, "status")).out, "Playing");

    await run.invoke("update_now_playing", { title: "Dal a hídról", artist: "", isPlaying: false });
    assert.equal((await playerctl(session, "status")).out, "Paused");
    assert.equal((await playerctl(session, "metadata", "--format", "{{title}}|{{artist}}")).out, "Dal a hídról|");

    await listenToMediaEvents(run);
    // The program never moves the position, so it offers no seeking and playerctl refuses it.
    for (const args of [["position", "12"], ["position", "3+"]]) {
      assert.notEqual((await playerctl(session, ...args)).code, 0, args.join(" "));
    }
    // Stop reaches nothing; play and pause ask for a state: what the page last reported
    // decides whether they become a toggle or nothing. The buttons arrive in order.
    const press = async (...args) => assert.equal((await playerctl(session, ...args)).code, 0, args.join(" "));
    for (const args of [["stop"], ["play-pause"], ["next"], ["previous"], ["pause"], ["play"]]) await press(...args);
    await run.invoke("update_now_playing", { title: "Dal a hídról", artist: "", isPlaying: true });
    await waitFor(async () => (await playerctl(session, "status")).out === "Playing", "the status Playing");
    for (const args of [["play"], ["pause"]]) await press(...args);
    const events = await waitFor(async () => {
      const got = await run.evalInPage("window.__nowPlayingEvents");
      return got.length >= 5 && got;
    }, "five media events");
    // Nothing else comes late: a last Next is the sixth event.
    await press("next");
    const all = await waitFor(async () => {
      const got = await run.evalInPage("window.__nowPlayingEvents");
      return got.length >= 6 && got;
    }, "the closing Next");
    assert.deepEqual(events.slice(0, 5), all.slice(0, 5));
    assert.deepEqual(all, [
      { event: "media-toggle-play", payload: null },
      { event: "media-next", payload: null },
      { event: "media-previous", payload: null },
      { event: "media-toggle-play", payload: null }, // play while paused
      { event: "media-toggle-play", payload: null }, // pause while playing
      { event: "media-next", payload: null },
    ]);
  });
});

test("without a session bus: one diagnostic line, and both commands still answer null", async () => {
  await withTavro({ env: { DBUS_SESSION_BUS_ADDRESS: "unix:path=/nonexistent/tavro-e2e-bus" } }, async (session, run) => {
    for (const [command, args] of [
      ["update_now_playing", { title: "Dal", artist: "Ákos", isPlaying: true }],
      ["update_discord_presence", { title: "Dal", artist: "Ákos", cover: "", isPlaying: true }],
    ]) {
      assert.deepEqual(await run.invoke(command, args), { status: 200, type: "application/json", body: null });
    }
    const lines = run.stderr.split("\n").filter((line) => line.startsWith("Failed to init media controls: "));
    assert.equal(lines.length, 1, `stderr: ${JSON.stringify(run.stderr)}`);
    assert.ok(run.stderr.startsWith("Failed to init media controls: "), run.stderr);
    assert.notEqual((await playerctl(session, "status")).code, 0);
  });
});

test("Discord: the first update after the client appears shows, and a restarted client loses exactly one", async () => {
  await withTavro({}, async (session, run) => {
    const socketPath = join(session.home.XDG_RUNTIME_DIR, "discord-ipc-0");
    const presence = (title, extra = {}) =>
      run.invoke("update_discord_presence", { title, artist: "Ákos", cover: "", isPlaying: true, ...extra });

    assert.equal((await presence("Elveszett, mert nincs Discord")).body, null);
    // Nothing to connect to takes the worker microseconds; a second is a wide margin.
    await new Promise((r) => setTimeout(r, 1000));

    let discord = await startDiscordDouble(socketPath);
    await presence("Első", { cover: "https://cdn.test/covers/elso.png" });
    await presence("Szünetel", { artist: "", isPlaying: false });
    await waitFor(() => discord.frames.length >= 3, "handshake and two activities");
    assert.deepEqual(discord.frames[0].raw, frame(0, `{"v":1,"client_id":"${settings.DISCORD_APP_ID}"}`));
    const [first, second] = discord.activities();
    assert.equal(first.cmd, "SET_ACTIVITY");
    assert.equal(first.args.pid, run.child.pid);
    assert.match(first.nonce, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    assert.notEqual(first.nonce, second.nonce);
    assert.equal(first.args.activity.details, "Első");
    assert.equal(first.args.activity.state, "Ákos — Lejátszás");
    assert.deepEqual(first.args.activity.assets, { large_image: "https://cdn.test/covers/elso.png", large_text: "Első" });
    assert.deepEqual(first.args.activity.buttons, [{ label: "Tavro", url: settings.DISCORD_BUTTON_URL }]);
    assert.ok(Math.abs(first.args.activity.timestamps.start - Date.now() / 1000) < 60);
    assert.deepEqual(Object.keys(second.args.activity), ["details", "state", "assets", "buttons"]);
    assert.equal(second.args.activity.state, "Szünet");
    assert.equal(second.args.activity.assets.large_image, settings.DISCORD_IMAGE_KEY);
    assert.equal(settings.DISCORD_IMAGE_KEY, "zarvik");

    await discord.stop();
    discord = await startDiscordDouble(socketPath);
    await presence("Elveszett az újraindításkor");
    await presence("Újra látszik");
    await waitFor(() => discord.frames.length >= 2, "the reconnect");
    await new Promise((r) => setTimeout(r, 300));
    assert.equal(discord.frames[0].opcode, 0);
    assert.deepEqual(discord.activities().map((a) => a.args.activity.details), ["Újra látszik"]);
    await discord.stop();
  });
});
