// The local-file endpoint serves what the user picked or dropped in this run and what the
// page's stored settings held at its start, nothing else, even with the real secret.
import { test } from "node:test";
import assert from "node:assert/strict";
import { copyFile, writeFile } from "node:fs/promises";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { dropFiles, findWindow, launchTavro, startSession, waitFor } from "./support/harness.mjs";

const repo = join(dirname(fileURLToPath(import.meta.url)), "../..");

const status = (run, url) => run.evalBody(`return (await fetch(${JSON.stringify(url)})).status;`);

test("stored and dropped files are served, /etc/passwd and other files are not", async () => {
  const session = await startSession();
  try {
    const home = session.home.HOME;
    const background = join(home, "háttér kép.png");
    await copyFile(join(repo, "icons/icon.png"), background);
    const elsewhere = join(home, "titok.txt");
    await writeFile(elsewhere, "titok");
    const dropped = join(home, "ejtett #1.txt");
    await writeFile(dropped, "ejtett");
    // A secret no start of ours had.
    const madeUp = `http://127.0.0.1:1/${"a".repeat(64)}/${encodeURIComponent("/etc/passwd")}`;

    // The page keeps a picked background as it does; a local-file URL sits in a key that holds
    // none, and a made-up one in a cover.
    let run = await launchTavro(session);
    await run.waitForEvent("page-ready");
    const first = await run.evalInPage("__TAVRO__.localFile");
    // The page stores its settings once it has rendered; ours go in after that.
    await run.waitInPage("localStorage.getItem('zarvik_playlists') !== null");
    const playlists = JSON.stringify([{ id: "p1", name: "Esti", cover: madeUp, songIds: [] }]);
    await run.evalInPage(`(localStorage.setItem("zarvik_bg_image", ${JSON.stringify(first + encodeURIComponent(background))}),
      localStorage.setItem("zarvik_profile_name", ${JSON.stringify(first + encodeURIComponent(elsewhere))}),
      localStorage.setItem("zarvik_playlists", ${JSON.stringify(playlists)}), true)`);
    assert.equal(await status(run, first + encodeURIComponent("/etc/passwd")), 403);
    run.child.kill("SIGTERM");
    assert.equal((await run.waitExit(30000)).code, 0);

    run = await launchTavro(session);
    try {
      await run.waitForEvent("page-ready");
      const now = await run.evalInPage("__TAVRO__.localFile");
      const stored = await run.evalInPage(
        "[localStorage.getItem('zarvik_bg_image'), localStorage.getItem('zarvik_profile_name'), JSON.parse(localStorage.getItem('zarvik_playlists'))[0].cover]",
      );
      assert.deepEqual(stored, [now + encodeURIComponent(background), first + encodeURIComponent(elsewhere), madeUp]);
      assert.equal(await status(run, stored[0]), 200);
      for (const path of ["/etc/passwd", elsewhere, dropped]) {
        assert.equal(await status(run, now + encodeURIComponent(path)), 403, path);
      }

      const windowId = await findWindow(session, "Tavro");
      await dropFiles(session, windowId, [dropped]);
      await waitFor(async () => (await status(run, now + encodeURIComponent(dropped))) === 200, "the dropped file to be served", 20000);
      assert.equal(await status(run, now + encodeURIComponent("/etc/passwd")), 403);
      assert.equal(await status(run, now + encodeURIComponent(elsewhere)), 403);
    } finally {
      await run.stop();
    }
  } finally {
    await session.stop();
  }
});
