// The web processes' private bus under abuse from a program of the same user: it holds, the UI
// process keeps its memory and the page keeps answering.
import { test } from "node:test";
import assert from "node:assert/strict";
import { chmodSync, copyFileSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";
import { TAVRO_BIN, dropFiles, findWindow, tempDir, waitFor, withTavro } from "./support/harness.mjs";
import { sineWav } from "./flows/support/tone.mjs";
import { authenticate, connectPeer, declaredMessageHeader } from "./support/raw_bus_peer.mjs";

const MiB = 1024 * 1024;

// The inodes of the bus's accepted connections (the listener's line has no state 03).
function joinedInodes(socket) {
  return readFileSync("/proc/net/unix", "utf8")
    .split("\n")
    .map((line) => line.trim().split(/\s+/))
    .filter((f) => f[7] === socket && f[5] === "03")
    .map((f) => f[6]);
}

function busSocket(session) {
  const runtime = session.home.XDG_RUNTIME_DIR;
  const [dir] = readdirSync(runtime).filter((name) => name.startsWith("tavro-web-bus-"));
  assert.ok(dir, "the program has its web processes' bus");
  return join(runtime, dir, "bus");
}

// Media plays over http only; GStreamer reads it in ranges.
async function serveTone() {
  const wav = sineWav({ frequency: 440, seconds: 120 });
  const server = createServer((req, res) => {
    const range = /^bytes=(\d+)-(\d*)$/.exec(req.headers.range ?? "");
    const start = range ? Number(range[1]) : 0;
    const end = range?.[2] ? Math.min(Number(range[2]), wav.length - 1) : wav.length - 1;
    res.writeHead(range ? 206 : 200, {
      "Content-Type": "audio/wav",
      "Content-Length": end - start + 1,
      "Accept-Ranges": "bytes",
      ...(range ? { "Content-Range": `bytes ${start}-${end}/${wav.length}` } : {}),
    });
    res.end(wav.subarray(start, end + 1));
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  return { url: `http://127.0.0.1:${server.address().port}/tone.wav`, stop: () => new Promise((r) => server.close(r)) };
}

function rss(pid) {
  return Number(/VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, "utf8"))[1]) * 1024;
}

// The usual limit of open files, which this machine's shell raises.
function withUsualFileLimit() {
  const bin = join(tempDir("tavro-nofile-"), "tavro");
  writeFileSync(bin, '#!/bin/sh\nulimit -n 1024\nexec "$TAVRO_REAL_BIN" "$@"\n');
  chmodSync(bin, 0o755);
  return { bin, env: { TAVRO_REAL_BIN: TAVRO_BIN } };
}

test("1,000 silent connections, a 127 MiB message and a 5 s join flood leave the program running and answering", async (t) => {
  await withTavro({ ...withUsualFileLimit(), audio: true }, async (session, run) => {
    const socket = busSocket(session);
    const answersWithinASecond = async (what) => {
      const started = performance.now();
      assert.equal(await run.evalInPage("1 + 1", 30000), 2, what);
      const ms = performance.now() - started;
      t.diagnostic(`${what}: ${Math.round(ms)} ms`);
      assert.ok(ms < 1000, `${what}: the page answered after ${Math.round(ms)} ms`);
      assert.equal(run.child.exitCode, null, `${what}: the program ended; stderr: ${run.stderr}`);
    };
    // A media element of the page plays, so its web process joins the bus as WebKit's media
    // session does; that connection must outlast everything below (WebKit ends a web process
    // whose bus connection closes).
    const tone = join(session.home.HOME, "ton.wav");
    writeFileSync(tone, sineWav({ frequency: 440, seconds: 300 }));
    await dropFiles(session, await findWindow(session, "Tavro"), [tone]);
    const toneUrl = `__TAVRO__.localFile + encodeURIComponent(${JSON.stringify(tone)})`;
    await waitFor(() => run.evalBody(`return (await fetch(${toneUrl})).status === 200;`), "the dropped tone to be served");
    await run.evalBody(`window.__tone = new Audio(${toneUrl}); await window.__tone.play(); return true;`);
    const legitimate = await waitFor(() => {
      const joined = joinedInodes(socket);
      return joined.length > 0 && joined;
    }, "the playing element's web process to join the bus", 30000);
    await answersWithinASecond("before");
    const before = rss(run.child.pid);
    const playedBefore = await run.evalInPage("window.__tone.currentTime");

    const silent = [];
    for (let i = 0; i < 1000; i++) silent.push(await connectPeer(socket));
    await answersWithinASecond("with 1,000 silent connections");
    await waitFor(() => silent.every((peer) => peer.closed), "the bus to close every silent connection", 60000);
    await answersWithinASecond("after 1,000 silent connections");

    const big = await connectPeer(socket);
    assert.ok(await authenticate(big), "a peer authenticates");
    await big.send(declaredMessageHeader(127 * MiB));
    const chunk = Buffer.alloc(MiB, 0x78);
    for (let sent = 0; sent < 127 * MiB && !big.closed; sent += chunk.length) {
      if (!(await big.send(chunk))) break;
    }
    await waitFor(() => big.closed, "the bus to close the peer past its message cap", 60000);
    await answersWithinASecond("after a message declared at 127 MiB");

    // As fast as 16 peers can join and leave, for 5 s.
    const until = Date.now() + 5000;
    let joins = 0;
    const flood = async () => {
      while (Date.now() < until) {
        const peer = await connectPeer(socket);
        if (await authenticate(peer)) joins++;
        peer.socket.destroy();
        await peer.ended;
      }
    };
    const flooding = Promise.all(Array.from({ length: 16 }, flood));
    await new Promise((r) => setTimeout(r, 2500));
    await answersWithinASecond("during the join flood");
    await flooding;
    assert.ok(joins > 0, "peers joined during the flood");
    await answersWithinASecond(`right after ${joins} joins`);
    // When the collection asked after the last join has run.
    await new Promise((r) => setTimeout(r, 3000));
    await answersWithinASecond(`3 s after ${joins} joins`);

    const still = joinedInodes(socket);
    assert.deepEqual(legitimate.filter((inode) => !still.includes(inode)), [], "the web process's connection stays");
    assert.ok((await run.evalInPage("window.__tone.currentTime")) > playedBefore, "the element goes on playing");
    const grown = rss(run.child.pid) - before;
    t.diagnostic(`${joins} joins in 5 s; the UI process went from ${Math.round(before / MiB)} to ${Math.round((before + grown) / MiB)} MiB`);
    assert.ok(grown < 50 * MiB, `the UI process grew by ${Math.round(grown / MiB)} MiB`);
  });
});

// A discarded element's connection goes only when the page's heap is collected. Garbage the
// engine has moved to its old generation, right after a full collection, stays through any number
// of joins, and goes with the next element taken out of the document.
test("the page's heap is collected after a media element leaves the document, not after joins", async () => {
  const tone = await serveTone();
  await withTavro({ audio: true }, async (session, run) => {
    const socket = busSocket(session);
    const newConnection = async (what, known) =>
      waitFor(() => joinedInodes(socket).find((inode) => !known.includes(inode)), what, 30000);
    const url = JSON.stringify(tone.url);
    const played = (name) =>
      `window.${name} = new Audio(${url}); await window.${name}.play(); window.${name}.pause(); window.${name}.removeAttribute("src"); window.${name}.load();`;
    await run.evalBody(`window.__kept = new Audio(${url}); document.body.append(window.__kept); await window.__kept.play(); return true;`);
    const kept = await newConnection("the element in the document to join", []);
    await run.evalBody(`${played("__sentinel")} return true;`);
    const sentinel = await newConnection("the sentinel to join", [kept]);
    await run.evalBody(`${played("__garbage")} return true;`);
    const garbage = await newConnection("the garbage to join", [kept, sentinel]);
    // Enough allocation for a young collection, which moves all three to the old generation;
    // the sentinel, let go, then goes with the full collection that an element taken out of the
    // document brings. The engine's own full collection can take a minute on a busy machine,
    // and after one of ours the next of its own is as far away.
    await run.evalBody(`let junk = []; for (let i = 0; i < 100000; i++) junk.push({ i }); junk = null; return true;`);
    await new Promise((r) => setTimeout(r, 1000));
    await run.evalBody(`delete window.__sentinel; const a = document.createElement("audio"); document.body.append(a); a.remove(); return true;`);
    await waitFor(() => !joinedInodes(socket).includes(sentinel), "the collection a discard brings", 30000);
    await run.evalBody(`delete window.__garbage; return true;`);

    for (let i = 0; i < 40; i++) {
      const peer = await connectPeer(socket);
      assert.ok(await authenticate(peer), "a peer joins");
      peer.socket.destroy();
      await peer.ended;
    }
    // Well past the moment a join used to bring a collection.
    await new Promise((r) => setTimeout(r, 5000));
    assert.ok(joinedInodes(socket).includes(garbage), "40 joins brought a collection");

    await run.evalBody(`window.__kept.pause(); window.__kept.remove(); delete window.__kept; return true;`);
    await waitFor(() => {
      const joined = joinedInodes(socket);
      return !joined.includes(kept) && !joined.includes(garbage);
    }, "the discarded element and the garbage to let go of their connections", 20000);
    assert.equal(run.child.exitCode, null, `the program ended; stderr: ${run.stderr}`);
  }).finally(() => tone.stop());
});

// The page's work done, what it let go of is collected: once its document has been quiet for a
// few seconds after a change that discarded no media element.
test("the page's heap is collected once its document is quiet after a change", async () => {
  const tone = await serveTone();
  await withTavro({ audio: true }, async (session, run) => {
    const socket = busSocket(session);
    const url = JSON.stringify(tone.url);
    await run.evalBody(
      `window.__garbage = new Audio(${url}); await window.__garbage.play(); window.__garbage.pause(); window.__garbage.removeAttribute("src"); window.__garbage.load(); return true;`,
    );
    const garbage = await waitFor(() => joinedInodes(socket)[0], "the garbage to join", 30000);
    // Old generation, then one full collection of the discard's, so the engine's own is far away.
    await run.evalBody(`let junk = []; for (let i = 0; i < 100000; i++) junk.push({ i }); junk = null; return true;`);
    await new Promise((r) => setTimeout(r, 1000));
    await run.evalBody(`const a = document.createElement("audio"); document.body.append(a); a.remove(); return true;`);
    await new Promise((r) => setTimeout(r, 1000));
    assert.ok(joinedInodes(socket).includes(garbage), "the garbage, still held, keeps its connection");
    await run.evalBody(`delete window.__garbage; document.body.append(document.createElement("p")); return true;`);
    await waitFor(() => !joinedInodes(socket).includes(garbage), "the collection once the document is quiet", 20000);
  }).finally(() => tone.stop());
});

// Without its bus or its extension the web process keeps the session bus, and WebKit's player
// comes back beside the program's: said once, however many elements play.
const fallbacks = [
  {
    what: "a bus that cannot start",
    said: /^Failed to init the web processes' bus: .+/,
    // Past the length of a socket's path.
    launch() {
      const runtime = join(tempDir("tavro-long-runtime-"), "r".repeat(120));
      mkdirSync(runtime, { mode: 0o700 });
      return { env: { XDG_RUNTIME_DIR: runtime } };
    },
  },
  {
    what: "an executable without its extension's folder",
    said: /^Failed to init the web processes' extension: no folder .+\/web-process$/,
    launch() {
      const bin = join(tempDir("tavro-alone-"), "tavro");
      copyFileSync(TAVRO_BIN, bin);
      chmodSync(bin, 0o755);
      return { bin };
    },
  },
];
for (const fallback of fallbacks) {
  test(`${fallback.what} is said once on standard error`, async () => {
    const tone = await serveTone();
    await withTavro({ audio: true, ...fallback.launch() }, async (_session, run) => {
      const url = JSON.stringify(tone.url);
      for (let i = 0; i < 2; i++) {
        await run.evalBody(`const a = new Audio(${url}); await a.play(); await new Promise((r) => setTimeout(r, 500)); a.pause(); return true;`);
      }
      const said = run.stderr.split("\n").filter((line) => line.startsWith("Failed to init "));
      assert.equal(said.length, 1, run.stderr);
      assert.match(said[0], fallback.said);
    }).finally(() => tone.stop());
  });
}
