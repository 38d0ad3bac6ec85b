// The frame in the real built page in Chromium, with the bridge stand-in.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { startEnvironment } from "./support/harness.mjs";

describe("frame in the browser", { timeout: 120_000 }, () => {
  let env;
  before(async () => {
    env = await startEnvironment({ withBackend: false });
  });
  after(async () => {
    await env?.stop();
  });

  it("serves the entry document with one script, one style sheet and the logo", async () => {
    const html = await (await fetch(env.siteUrl)).text();
    assert.match(html, /<html lang="hu">/);
    assert.match(html, /<meta name="referrer" content="no-referrer"/);
    assert.match(html, /<meta name="theme-color" content="#090a0f"/);
    assert.match(html, /<title>Tavro<\/title>/);
    assert.equal((html.match(/<script type="module" crossorigin src="\/assets\/[^"]+\.js"><\/script>/g) ?? []).length, 1);
    assert.equal((html.match(/<link rel="stylesheet" crossorigin href="\/assets\/[^"]+\.css">/g) ?? []).length, 1);
    assert.match(html, /<body>\s*<div id="root"><\/div>\s*<\/body>/);
    const logo = await fetch(new URL("/tavro-mark.svg", env.siteUrl));
    assert.equal(logo.status, 200);
    assert.match(await logo.text(), /viewBox="0 0 512 512"/);
  });

  it("shows the sign-in screen without a stored session and subscribes to the media events", async () => {
    const { page, errors } = await env.newProfile();
    await page.waitForSelector(".login-screen");
    assert.equal(await page.textContent(".login-submit"), "Belépés a könyvtárba");
    assert.equal(await page.$(".app"), null);
    for (const event of ["media-toggle-play", "media-next", "media-previous"]) {
      await waitFor(() => env.bridge.targetsOf(event).length > 0, `a listener of ${event}`);
      // No player element yet: the events must do nothing harmful.
      assert.ok((await env.bridge.emit(event, null, page)) > 0);
    }
    assert.equal(await page.title(), "Tavro");
    assert.deepEqual(errors, []);
  });

  it("sends the window commands with the window label, twice for a double click on maximise", async () => {
    const { page } = await env.newProfile();
    await page.waitForSelector(".titlebar");
    env.bridge.clear();
    await page.click(".titlebar-btn[title='Kis méret']");
    await page.dblclick(".titlebar-btn[title='Maximalizálás']");
    await page.click(".titlebar-btn-close");
    await waitFor(() => env.bridge.calls.filter((c) => c.command.startsWith("plugin:window|")).length === 4, "four window commands");
    assert.deepEqual(
      env.bridge.calls.filter((c) => c.command.startsWith("plugin:window|")).map((c) => [c.command, c.args]),
      [
        ["plugin:window|minimize", { label: "main" }],
        ["plugin:window|toggle_maximize", { label: "main" }],
        ["plugin:window|toggle_maximize", { label: "main" }],
        ["plugin:window|close", { label: "main" }],
      ],
    );
    assert.equal(await page.getAttribute(".titlebar", "data-drag-region"), "true");
    assert.equal(await page.getAttribute(".titlebar-title", "data-drag-region"), "true");
  });

  it("checks the sign-in fields before sending anything", async () => {
    const { page } = await env.newProfile();
    await page.waitForSelector(".login-screen");
    await page.fill("#username", "   ");
    await page.fill("#password", "pw");
    await page.press("#password", "Enter");
    await page.waitForSelector(".login-error");
    assert.equal(await page.textContent(".login-error"), "Add meg a nevet és a jelszót.");
    await page.click(".login-switch span");
    assert.equal(await page.$(".login-error"), null);
    assert.equal(await page.inputValue("#password"), "pw");
  });
});

async function waitFor(check, what, timeout = 10_000) {
  const end = Date.now() + timeout;
  while (!check()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}
