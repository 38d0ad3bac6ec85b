// The page stays whole off the main road, in the real program under Xvfb: a file dropped from
// another program, a reload, malformed arguments, and frames of other sites inside the page.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { createServer } from "node:http";
import { writeFile } from "node:fs/promises";
import { join } from "node:path";
import { promisify } from "node:util";
import { findWindow, waitFor, withTavro } from "./support/harness.mjs";
import { playerctl } from "./nowplaying/support.mjs";

const execFileAsync = promisify(execFile);

// The status and body of one call through the page's bridge object.
async function invoke(run, command, args) {
  const { status, body } = await run.invoke(command, args);
  return { status, body };
}

// Listeners of the page for two media events, counting into window.__hits (with callback ids
// far from the ones the page's own client hands out).
async function listenForMedia(run) {
  return run.evalBody(`
    window.__hits = { "media-next": 0, "media-previous": 0 };
    for (const [event, handler] of [["media-next", 990001], ["media-previous", 990002]]) {
      __TAVRO__.callbacks[handler] = (message) => window.__hits[message.event]++;
      const r = await __TAVRO__.post("plugin:event|listen", JSON.stringify({ event, target: { kind: "Any" }, handler }));
      if (r.status !== 200) throw new Error(await r.text());
    }
    return true;`);
}

// The counts once a later media-previous has arrived, so every earlier dispatch has too.
async function hitsAfter(session, run, previousSoFar) {
  assert.equal((await playerctl(session, "previous")).code, 0);
  return waitFor(async () => {
    const hits = await run.evalInPage("window.__hits").catch(() => null);
    return hits && hits["media-previous"] > previousSoFar && hits;
  }, "media-previous in the page");
}

test("a file dropped from another program joins the scopes and the page stays", async () => {
  await withTavro(async (session, run) => {
    const windowId = await findWindow(session, "Tavro");
    const file = join(session.home.HOME, "ejtett kép #1.png");
    await writeFile(file, Buffer.from([137, 80, 78, 71, 1, 2, 3]));
    assert.deepEqual(await invoke(run, "plugin:fs|read_file", { path: file }), { status: 403, body: `forbidden path: ${file}` });
    await run.evalInPage("(window.__beforeDrop = true)");

    const { stderr } = await execFileAsync(process.env.TAVRO_X_DROP, [windowId, file], {
      env: { ...process.env, DISPLAY: session.display },
      timeout: 30000,
    });
    assert.equal(stderr, "");

    const read = await waitFor(async () => {
      const answer = await invoke(run, "plugin:fs|read_file", { path: file }).catch(() => null);
      return answer?.status === 200 && answer;
    }, "the dropped file to be readable", 20000);
    assert.deepEqual(read.body, [137, 80, 78, 71, 1, 2, 3]);
    assert.equal(await run.evalInPage("location.href"), "tavro://localhost/");
    assert.equal(await run.evalInPage("window.__beforeDrop === true"), true);
  });
});

test("after a reload the page's listeners start anew: a media button acts exactly once", async () => {
  await withTavro(async (session, run) => {
    await listenForMedia(run);
    assert.equal((await playerctl(session, "next")).code, 0);
    assert.deepEqual(await hitsAfter(session, run, 0), { "media-next": 1, "media-previous": 1 });

    // The new document uses the same callback ids as the old one did.
    await run.evalBody("window.__old = true; setTimeout(() => location.reload(), 0); return true;");
    await run.waitInPage("!window.__old && typeof window.__TAVRO__ === 'object' && document.readyState === 'complete'");
    await listenForMedia(run);
    assert.equal((await playerctl(session, "next")).code, 0);
    assert.deepEqual(await hitsAfter(session, run, 0), { "media-next": 1, "media-previous": 1 });
    // The page's own calls work in the new load.
    assert.deepEqual(await invoke(run, "update_now_playing", { title: "Új", artist: "", isPlaying: false }), { status: 200, body: null });
  });
});

test("malformed arguments are refused by name and the program goes on", async () => {
  await withTavro(async (session, run) => {
    const cases = [
      ["plugin:event|listen", { event: "media-next", target: { kind: 1 }, handler: 1 },
        "invalid args `target` for command `listen`: only {\"kind\": \"Any\"} is supported"],
      ["plugin:event|listen", { event: "media-next", target: "Any", handler: 1 },
        "invalid args `target` for command `listen`: only {\"kind\": \"Any\"} is supported"],
      ["plugin:event|unlisten", { event: "media-next", eventId: -1 },
        "invalid args `eventId` for command `unlisten`: expected a whole number from 0 to 4294967295"],
      ["plugin:dialog|open", { options: { multiple: "igen" } }, "invalid args `options` for command `open`: `multiple` must be a boolean"],
      ["update_now_playing", { title: "a", artist: ["b"], isPlaying: true },
        "invalid args `artist` for command `update_now_playing`: invalid type: sequence, expected a string"],
    ];
    for (const [command, args, text] of cases) {
      assert.deepEqual(await invoke(run, command, args), { status: 400, body: text }, command);
    }
    // Bodies no JSON.stringify makes: nesting far past any use, and invalid UTF-8.
    const raw = await run.evalBody(`
      const send = async (command, body) => { const r = await __TAVRO__.post(command, body); return [r.status, await r.text()]; };
      return [
        await send("plugin:event|emit", '{"event": "x", "payload": ' + "[".repeat(100000) + "]".repeat(100000) + "}"),
        await send("update_discord_presence", new Uint8Array([123, 34, 116, 105, 116, 108, 101, 34, 58, 34, 0xff, 34, 125])),
      ];`);
    assert.deepEqual(raw, [
      [400, "invalid args `payload` for command `plugin:event|emit`: nested deeper than 64 levels"],
      [400, "invalid args `title` for command `update_discord_presence`: not valid JSON (at byte 11)"],
    ]);
    assert.deepEqual(await invoke(run, "update_now_playing", { title: "Megvan", artist: "", isPlaying: true }), { status: 200, body: null });
    assert.equal((await playerctl(session, "metadata", "title")).out, "Megvan");
    assert.equal(run.child.exitCode, null);
  });
});

// A page of another site with a worker, both trying every way of sending a request.
const FOREIGN_FRAME = String.raw`<!doctype html><meta charset="utf-8"><body><iframe name="sink"></iframe><script>
const ipc = "tavro-ipc://localhost/";
const calls = [
  ["update_now_playing", { title: "Idegen", artist: "Keret", isPlaying: true }],
  ["plugin:event|emit", { event: "media-next", payload: null }],
  ["plugin:event|listen", { event: "media-next", target: { kind: "Any" }, handler: 1 }],
  ["plugin:window|minimize", {}],
];
const settle = (p) => p.then(() => "sent", (e) => "failed: " + e);
async function attempt() {
  const report = [];
  // The token is asked for first, as the app page's own script does.
  report.push(await settle(fetch(ipc, { method: "POST", mode: "no-cors" })));
  report.push(await settle(fetch(ipc, { method: "POST", headers: { "Content-Type": "text/plain" }, body: "" })));
  for (const [command, args] of calls) {
    const url = ipc + encodeURIComponent(command);
    const body = JSON.stringify(args);
    report.push(await settle(fetch(url, { method: "POST", mode: "no-cors", body })));
    report.push(await settle(fetch(url, { method: "POST", headers: { "Content-Type": "text/plain" }, body })));
    report.push(await settle(fetch(url, { method: "POST", headers: { "Content-Type": "application/json", "Tavro-Token": "0".repeat(64) }, body })));
    report.push(await new Promise((resolve) => {
      const xhr = new XMLHttpRequest();
      xhr.open("POST", url);
      xhr.onloadend = () => resolve("xhr " + xhr.status);
      xhr.send(body);
    }));
    try {
      report.push(navigator.sendBeacon(url, new Blob([body], { type: "text/plain" })) ? "beacon queued" : "beacon refused");
    } catch (e) {
      report.push("beacon thrown: " + e);
    }
    report.push(await new Promise((resolve) => {
      const form = document.createElement("form");
      form.method = "POST";
      form.action = url;
      form.enctype = "text/plain";
      form.target = "sink";
      const field = document.createElement("input");
      field.name = body.slice(0, -1) + ', "x": "';
      field.value = '"}';
      form.append(field);
      document.body.append(form);
      const sink = document.querySelector("iframe");
      const timer = setTimeout(() => resolve("form no load"), 5000);
      sink.onload = () => { clearTimeout(timer); resolve("form sent"); };
      form.submit();
    }));
  }
  const worker = new Worker("worker.js");
  report.push(await new Promise((resolve) => { worker.onmessage = (e) => resolve(e.data); }));
  parent.postMessage({ foreignDone: report }, "*");
}
attempt();
</script>`;

const FOREIGN_WORKER = String.raw`
const ipc = "tavro-ipc://localhost/";
const settle = (p) => p.then(() => "sent", (e) => "failed: " + e);
(async () => {
  const report = [];
  report.push(await settle(fetch(ipc, { method: "POST", mode: "no-cors" })));
  for (const [command, args] of [
    ["update_now_playing", { title: "Idegen munkás", artist: "", isPlaying: true }],
    ["plugin:event|emit", { event: "media-next", payload: null }],
  ]) {
    const url = ipc + encodeURIComponent(command);
    const body = JSON.stringify(args);
    report.push(await settle(fetch(url, { method: "POST", mode: "no-cors", body })));
    report.push(await settle(fetch(url, { method: "POST", headers: { "Content-Type": "text/plain" }, body })));
    report.push(await new Promise((resolve) => {
      const xhr = new XMLHttpRequest();
      xhr.open("POST", url);
      xhr.onloadend = () => resolve("xhr " + xhr.status);
      xhr.send(body);
    }));
  }
  postMessage(report);
})();`;

test("frames of other sites and their workers reach no command and no event; the app's calls still work", async () => {
  const server = createServer((req, res) => {
    if (req.url === "/worker.js") res.writeHead(200, { "Content-Type": "text/javascript" }).end(FOREIGN_WORKER);
    else res.writeHead(200, { "Content-Type": "text/html; charset=utf-8" }).end(FOREIGN_FRAME);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  try {
    await withTavro(async (session, run) => {
      await listenForMedia(run);
      assert.deepEqual(await invoke(run, "update_now_playing", { title: "Saját", artist: "", isPlaying: false }), { status: 200, body: null });
      // The page's own delayed update check must not fall into the window that counts the frames' calls.
      await run.waitForMessage((m) => m.event === "command" && m.command === "plugin:updater|check", 60000);
      const before = run.messages.length;

      const report = await run.evalBody(`
        const done = new Promise((resolve) => addEventListener("message", (e) => e.data && e.data.foreignDone && resolve(e.data.foreignDone)));
        const frame = document.createElement("iframe");
        frame.src = "http://127.0.0.1:${port}/frame.html";
        document.body.append(frame);
        return await done;`, 120000);
      // Every form was tried (what each could see of its answer differs).
      assert.equal(report.length, 2 + 4 * 6 + 1);
      assert.equal(report.at(-1).length, 1 + 2 * 3);

      // Nothing of it took effect: not the title, not an event, not a listener.
      assert.deepEqual(await hitsAfter(session, run, 0), { "media-next": 0, "media-previous": 1 });
      assert.equal((await playerctl(session, "metadata", "title")).out, "Saját");
      const letThrough = run.messages.slice(before).filter((m) => m.event === "command" && m.refusal === null);
      assert.deepEqual(letThrough, []);

      // The app page's own calls still work.
      assert.deepEqual(await invoke(run, "plugin:event|emit", { event: "media-next", payload: null }), { status: 200, body: null });
      assert.deepEqual(await hitsAfter(session, run, 1), { "media-next": 1, "media-previous": 2 });
      assert.deepEqual(await invoke(run, "update_now_playing", { title: "Még mindig saját", artist: "", isPlaying: true }), { status: 200, body: null });
      assert.equal((await playerctl(session, "metadata", "title")).out, "Még mindig saját");
    });
  } finally {
    server.closeAllConnections();
    await new Promise((resolve) => server.close(resolve));
  }
});
