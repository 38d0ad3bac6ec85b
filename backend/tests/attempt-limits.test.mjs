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

test('wrong passwords for one account are refused with 429 after ten, the right one too', async () => {
  const client = newClient(backend);
  await signUp(client, 'Célpont', 'jelszo99', domain);
  await signUp(newClient(backend), 'Szomszéd', 'jelszo99', domain);
  for (let i = 0; i < 10; i++) {
    const { error } = await signIn(client, 'célpont', `rossz${i}00`);
    assert.equal(error?.code, 'invalid_credentials', `attempt ${i + 1}`);
  }
  assertRateLimited((await signIn(client, 'célpont', 'rossz9999')).error, 'eleventh wrong password');
  assertRateLimited((await signIn(client, 'CÉLPONT ', 'jelszo99')).error, 'right password, any spelling');
  // Another account from the same address is not locked with it.
  const other = await signIn(newClient(backend), 'szomszéd', 'jelszo99');
  assert.equal(other.error, null);
});

test('a good sign-in clears its account\'s failures', async () => {
  const client = newClient(backend);
  await signUp(client, 'Feledékeny', 'jelszo99', domain);
  for (let round = 0; round < 3; round++) {
    for (let i = 0; i < 9; i++) assert.equal((await signIn(client, 'feledékeny', 'nemjo123')).error?.status, 400);
    assert.equal((await signIn(client, 'feledékeny', 'jelszo99')).error, null, `round ${round}`);
  }
});

test('one address guessing many names is refused with 429, for names it never tried as well', async () => {
  await signUp(newClient(backend), 'Valódi', 'jelszo99', domain);
  const client = newClient(backend);
  for (let i = 0; i < 30; i++) {
    const { error } = await signIn(client, `nincs-ilyen-${i}`, 'jelszo99');
    assert.equal(error?.code, 'invalid_credentials', `attempt ${i + 1}`);
  }
  assertRateLimited((await signIn(client, 'nincs-ilyen-uj', 'jelszo99')).error, 'a fresh unknown name');
  assertRateLimited((await signIn(client, 'valódi', 'jelszo99')).error, 'a real account');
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
