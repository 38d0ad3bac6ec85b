// While the page plays audio in the real window, the program is one media player on the bus:
// its own. WebKitGTK 2.50 puts any playing media element on the bus as an MPRIS player of its
// own (org.mpris.MediaPlayer2.<app id>.Sandboxed.instance-N, titled with the document title),
// and has no setting that stops it: the "MediaSession" feature only hides navigator.mediaSession.
// Marked todo until a way is found; it shows the second player meanwhile.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { createServer } from "node:http";
import { promisify } from "node:util";
import { withTavro } from "../support/harness.mjs";
import { sineWav } from "../flows/support/tone.mjs";

const execFileAsync = promisify(execFile);

// Media plays over http only; GStreamer reads it in ranges.
async function serveTone() {
  const wav = sineWav({ frequency: 440, seconds: 120 });
  const server = createServer((req, res) => {
    const range = /^bytes=(\d+)-(\d*)$/.exec(req.headers.range ?? "");
    if (!range) {
      res.writeHead(200, { "Content-Type": "audio/wav", "Content-Length": wav.length, "Accept-Ranges": "bytes" });
      return res.end(wav);
    }
    const start = Number(range[1]);
    const end = range[2] ? Math.min(Number(range[2]), wav.length - 1) : wav.length - 1;
    res.writeHead(206, {
      "Content-Type": "audio/wav",
      "Content-Length": end - start + 1,
      "Content-Range": `bytes ${start}-${end}/${wav.length}`,
      "Accept-Ranges": "bytes",
    });
    res.end(wav.subarray(start, end + 1));
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  return { url: `http://127.0.0.1:${server.address().port}/tone.wav`, stop: () => new Promise((r) => server.close(r)) };
}

async function players(session) {
  const { stdout } = await execFileAsync("playerctl", ["--list-all"], {
    env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: session.dbus.address },
    timeout: 10000,
  }).catch((error) => ({ stdout: error.stdout ?? "" }));
  return stdout.split("\n").filter(Boolean);
}

test("playing audio in the window leaves exactly one MPRIS player on the bus, the program's", { todo: "WebKitGTK 2.50 registers its own player" }, async () => {
  const tone = await serveTone();
  await withTavro({ audio: true }, async (session, run) => {
    await run.invoke("update_now_playing", { title: "Hangvilla", artist: "Öröm Együttes", isPlaying: true });
    await run.evalBody(`const audio = new Audio(${JSON.stringify(tone.url)}); window.__tone = audio; await audio.play(); return true;`);
    await run.waitInPage("window.__tone.currentTime > 1", 60_000);
    // WebKit's player appears within a moment of playback; give it ample time to.
    await new Promise((r) => setTimeout(r, 3000));
    assert.deepEqual(await players(session), ["zarvik_music"]);
    const { stdout } = await execFileAsync("playerctl", ["metadata", "--format", "{{title}}|{{artist}}"], {
      env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: session.dbus.address },
      timeout: 10000,
    });
    assert.equal(stdout.trim(), "Hangvilla|Öröm Együttes");
  }).finally(() => tone.stop());
});
