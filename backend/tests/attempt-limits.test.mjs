import { test, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { startBackend, buildSettings } from './support/start-backend.mjs';
import { newClient, toPseudoEmail, signUp } from './support/clients.mjs';

// Each test starts its own service: the limits count per process.
let backend;
let domain;
beforeEach(async () => {
  backend = await startBackend();
  domain = (await buildSettings()).PSEUDO_EMAIL_DOMAIN;
});
afterEach(async () => { await backend?.stop(); });

const signIn = (client, name, password) =>
  client.auth.signInWithPassword({ email: toPseudoEmail(name, domain), password });

function assertRateLimited(error, what) {
  assert.equal(error?.status, 429, what);
  assert.equal(error?.code, 'over_request_rate_limit', what);
  assert.match(error.message, /rate limit/i, what);
}

// Waits for the account's delay to pass: attempts refused meanwhile are not counted.
async function signInOnceAllowed(client, name, password) {
  for (;;) {
    const result = await signIn(client, name, password);
    if (result.error?.status !== 429) return result;
    await new Promise((r) => setTimeout(r, 100));
  }
}

test('wrong passwords for one account slow its sign-ins with a delay; the right one gets through after it', async () => {
  const client = newClient(backend);
  await signUp(client, 'Célpont', 'jelszo99', domain);
  await signUp(newClient(backend), 'Szomszéd', 'jelszo99', domain);
  for (let i = 0; i < 5; i++) {
    const { error } = await signIn(client, 'célpont', `rossz${i}00`);
    assert.equal(error?.code, 'invalid_credentials', `attempt ${i + 1}`);
  }
  // Attempts sent together while the account waits: at most one is checked, the others are
  // refused, the right password with them.
  const burst = await Promise.all(['rossz9999', 'rossz8888', 'rossz7777', 'jelszo99', 'jelszo99', 'jelszo99']
    .map((password, i) => signIn(newClient(backend), i % 2 ? 'CÉLPONT ' : 'célpont', password)));
  const refused = burst.filter((r) => r.error?.status === 429);
  assert.ok(refused.length >= burst.length - 1, `refused ${refused.length} of ${burst.length}`);
  for (const r of refused) assertRateLimited(r.error, 'an attempt while the account waits');
  // Another account from the same address is not slowed with it.
  assert.equal((await signIn(newClient(backend), 'szomszéd', 'jelszo99')).error, null);
  // No lock: once the delay has passed the right password signs in.
  const right = await signInOnceAllowed(client, 'célpont', 'jelszo99');
  assert.equal(right.error, null);
  assert.ok(right.data.session?.access_token);
});

test('a good sign-in clears its account\'s failures', async () => {
  const client = newClient(backend);
  await signUp(client, 'Feledékeny', 'jelszo99', domain);
  for (let round = 0; round < 3; round++) {
    for (let i = 0; i < 4; i++) assert.equal((await signIn(client, 'feledékeny', 'nemjo123')).error?.status, 400);
    assert.equal((await signIn(client, 'feledékeny', 'jelszo99')).error, null, `round ${round}`);
  }
});

test('a flood of wrong names locks no one: real accounts still sign in with the right password', async () => {
  await signUp(newClient(backend), 'Valódi', 'jelszo99', domain);
  const client = newClient(backend);
  for (let i = 0; i < 40; i++) {
    const { error } = await signIn(client, `nincs-ilyen-${i}`, 'jelszo99');
    assert.equal(error?.code, 'invalid_credentials', `attempt ${i + 1}`);
  }
  // A made-up name past its free failures waits as a real one would, and only for itself.
  for (let i = 0; i < 4; i++) await signIn(client, 'nincs-ilyen-0', 'jelszo99');
  const burst = await Promise.all([0, 1, 2, 3].map(() => signIn(newClient(backend), 'nincs-ilyen-0', 'jelszo99')));
  assert.ok(burst.filter((r) => r.error?.status === 429).length >= 3, 'attempts while the made-up name waits');
  assert.equal((await signIn(client, 'nincs-ilyen-uj', 'jelszo99')).error?.code, 'invalid_credentials');
  assert.equal((await signIn(client, 'valódi', 'jelszo99')).error, null, 'a real account');
  await signUp(newClient(backend), 'Késői', 'jelszo99', domain);
  assert.equal((await signIn(newClient(backend), 'késői', 'jelszo99')).error, null, 'an account made after the flood');
});

test('signing one name up again and again is refused with 429', async () => {
  await signUp(newClient(backend), 'Foglalt', 'jelszo99', domain);
  for (let i = 1; i < 10; i++) {
    const { error } = await newClient(backend).auth.signUp({ email: toPseudoEmail('foglalt', domain), password: 'jelszo99' });
    assert.equal(error?.code, 'user_already_exists', `attempt ${i + 1}`);
  }
  const { error } = await newClient(backend).auth.signUp({ email: toPseudoEmail('foglalt', domain), password: 'jelszo99' });
  assertRateLimited(error, 'eleventh sign-up of one name');
  // Other names still sign up.
  await signUp(newClient(backend), 'Szabad', 'jelszo99', domain);
});
