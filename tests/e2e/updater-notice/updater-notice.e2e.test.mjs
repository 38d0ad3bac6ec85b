// The update notice in the real window: it offers what a signed loopback feed holds,
// installs it on "Frissítés" and restarts into it; with nothing newer it says so.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import { TAVRO_BIN, tempDir, withTavro } from "../support/harness.mjs";
import { minisignKeys, sign, serve, baseOf, feedDocument, feedEnv, stopServing, stagedRelease } from "../support/update-feed.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The notice's text once it reads `expected`; fails with what it last read.
async function noticeReads(app, expected, timeoutMs = 20000) {
  const deadline = Date.now() + timeoutMs;
  let text = null;
  while (Date.now() < deadline) {
    text = await app.evalInPage(`document.querySelector(".titlebar + .updater-notice")?.textContent ?? null`);
    if (text !== null && text.includes(expected)) return text;
    await sleep(200);
  }
  assert.fail(`the notice read ${JSON.stringify(text)}, not ${JSON.stringify(expected)}; stderr: ${app.stderr}`);
}

async function withFeed(version, run) {
  const dir = tempDir("tavro-notice-");
  const release = stagedRelease(TAVRO_BIN, dir);
  const keys = minisignKeys(dir, "release");
  const files = {};
  const server = await serve(files);
  const base = baseOf(server);
  files["/payload"] = release.newProgram;
  files["/latest.json"] = feedDocument(base, { version, url: "/payload", signature: sign(keys, release.payload, version), notes: "Gyorsabb indulás." });
  await withTavro({ bin: release.installed, env: feedEnv(base, keys) }, (_session, app) => run(app, release)).finally(() =>
    stopServing(server),
  );
}

test("the notice offers the signed update, installs it and restarts into it", async () => {
  await withFeed("0.3.0", async (app, release) => {
    const offer = await noticeReads(app, "Új Tavro-frissítés: 0.3.0");
    assert.equal(offer, "Új Tavro-frissítés: 0.3.0Gyorsabb indulás.Frissítés");
    assert.equal(fs.existsSync(release.marker), false);
    await app.evalBody(`document.querySelector(".updater-notice-action").click(); return true;`);
    for (let i = 0; i < 100 && !fs.existsSync(release.marker); i++) await sleep(200);
    assert.equal(fs.readFileSync(release.installed, "utf8"), release.newProgram);
    assert.equal(fs.readFileSync(release.marker, "utf8"), "tavro 0.3.0\n");
  });
});

test("a feed offering nothing newer shows that the program is up to date", async () => {
  await withFeed("0.2.0", async (app, release) => {
    assert.equal(await noticeReads(app, "A Tavro naprakész."), "A Tavro naprakész.");
    assert.notEqual(fs.readFileSync(release.installed, "utf8"), release.newProgram);
  });
});
