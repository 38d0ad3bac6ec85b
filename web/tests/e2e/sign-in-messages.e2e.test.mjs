// Why a sign-in or sign-up failed, as the real built page tells it, in
// Chromium, with the real client library against the real backend: too many
// tries, a name too long for its address, and a backend that is gone.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { startEnvironment } from "./support/harness.mjs";
import { userClient } from "./support/seed.mjs";

const USER = "Vera";
const PASSWORD = "secret-pw";
// The backend refuses an account's sign-ins after at most this many failures.
const FAILED_TRIES = 10;

async function inMode(page, mode) {
  const kicker = mode === "signup" ? "NEW LISTENER" : "WELCOME BACK";
  if ((await page.textContent(".login-form-kicker")) !== kicker) await page.click(".login-switch span");
  await page.waitForFunction((k) => document.querySelector(".login-form-kicker").textContent === k, kicker);
}

async function send(page, name, password) {
  await page.fill("#username", name);
  await page.fill("#password", password);
  // The sending clears the last message; the answer puts up a new one.
  await page.$eval(".login-error", (el) => (el.dataset.earlier = "true")).catch(() => {});
  await page.click(".login-submit");
  await page.waitForFunction(() => {
    const button = document.querySelector(".login-submit");
    const message = document.querySelector(".login-error");
    return !button.disabled && button.textContent !== "..." && message?.dataset.earlier !== "true";
  });
  return (await page.$(".login-error")) ? page.textContent(".login-error") : null;
}

describe("sign-in messages in the browser", { timeout: 300_000 }, () => {
  let env;
  let page;
  let errors;

  before(async () => {
    env = await startEnvironment();
    await userClient(env.backend, USER, PASSWORD);
    ({ page, errors } = await env.newProfile());
    await page.waitForSelector(".login-screen");
  });
  after(async () => {
    await env?.stop();
  });

  it("says that a name of 300 letters is too long, and that a taken one may be taken", async () => {
    await inMode(page, "signup");
    assert.equal(await send(page, "a".repeat(300), PASSWORD), "Túl hosszú a név. Válassz rövidebbet.");
    assert.equal(await send(page, USER, PASSWORD), "Nem sikerült regisztrálni (talán foglalt a név?).");
  });

  it("after too many wrong passwords tells the user to wait, also for the right one", async () => {
    await inMode(page, "signin");
    const waitText = /^Túl sok próbálkozás\. (Várj egy kicsit, és próbáld újra\.|Próbáld újra \d+ (másodperc|perc) múlva\.)$/;
    let answer;
    for (let tries = 0; tries <= FAILED_TRIES; tries++) {
      answer = await send(page, USER, "wrong-pw");
      if (answer !== "Hibás név vagy jelszó.") break;
    }
    assert.match(answer, waitText);
    assert.match(await send(page, USER, PASSWORD), waitText);
    assert.equal(await page.$(".app"), null);
  });

  it("says that the service cannot be reached when the backend is gone", async () => {
    await env.backend.stop();
    const unreachable = "A szolgáltatás nem érhető el. Ellenőrizd a kapcsolatot, és próbáld újra.";
    await inMode(page, "signin");
    assert.equal(await send(page, "Bence", PASSWORD), unreachable);
    await inMode(page, "signup");
    assert.equal(await send(page, "Bence", PASSWORD), unreachable);
    assert.equal(await page.inputValue("#username"), "Bence");
    assert.deepEqual(errors, []);
  });
});
