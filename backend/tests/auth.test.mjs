import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBackend, buildSettings } from './support/start-backend.mjs';
import { newClient, memoryStorage, toPseudoEmail, signUp, libraryQuery } from './support/clients.mjs';
import { NAME_CASES } from './support/names.mjs';

let backend;
let domain;
before(async () => {
  backend = await startBackend();
  domain = (await buildSettings()).PSEUDO_EMAIL_DOMAIN;
});
after(async () => { await backend?.stop(); });

test('sign-up starts a session at once and keeps the user name with its case', async () => {
  const client = newClient(backend);
  const events = [];
  client.auth.onAuthStateChange((event, session) => events.push([event, session?.user?.email ?? null]));
  const { session, user } = await signUp(client, '  Alex ', 'titok123', domain);
  assert.ok(session?.access_token, 'a session comes with the sign-up');
  assert.equal(user.email, `alex@${domain}`);
  assert.equal(user.user_metadata.username, 'Alex');
  const stored = await client.auth.getSession();
  assert.equal(stored.data.session.user.id, user.id);
  assert.ok(events.some(([e, email]) => e === 'SIGNED_IN' && email === `alex@${domain}`));
  const fetched = await client.auth.getUser();
  assert.equal(fetched.error, null);
  assert.equal(fetched.data.user.user_metadata.username, 'Alex');
});

test('one account answers to the name in any case and spacing; a wrong password is refused', async () => {
  await signUp(newClient(backend), 'Bori', 'jelszo99', domain);
  for (const typed of ['Bori', ' bori', 'BORI  ']) {
    const client = newClient(backend);
    const { data, error } = await client.auth.signInWithPassword({ email: toPseudoEmail(typed, domain), password: 'jelszo99' });
    assert.equal(error, null, typed);
    assert.equal(data.user.user_metadata.username, 'Bori');
  }
  const client = newClient(backend);
  const wrong = await client.auth.signInWithPassword({ email: toPseudoEmail('bori', domain), password: 'jelszo98' });
  assert.equal(wrong.error?.status, 400);
  assert.equal(wrong.error?.code, 'invalid_credentials');
  assert.equal((await client.auth.getSession()).data.session, null);
  const nobody = await client.auth.signInWithPassword({ email: toPseudoEmail('senki', domain), password: 'jelszo99' });
  assert.equal(nobody.error?.code, 'invalid_credentials');
  const blank = await client.auth.signInWithPassword({ email: toPseudoEmail('bori', domain), password: '      ' });
  assert.equal(blank.error?.code, 'invalid_credentials');
});

test('sign-up refusals arrive as errors the client library reads', async () => {
  const client = newClient(backend);
  await signUp(client, 'Csaba', 'jelszo99', domain);
  const taken = await newClient(backend).auth.signUp({ email: toPseudoEmail('CSABA', domain), password: 'masik123', options: { data: { username: 'CSABA' } } });
  assert.equal(taken.error?.code, 'user_already_exists');
  assert.equal(taken.data.session, null);
  const weak = await newClient(backend).auth.signUp({ email: toPseudoEmail('dani', domain), password: '123', options: { data: { username: 'dani' } } });
  assert.equal(weak.error?.name, 'AuthWeakPasswordError');
  const badAddress = await newClient(backend).auth.signUp({ email: 'not-an-address', password: 'jelszo99' });
  assert.equal(badAddress.error?.status, 400);
  // A second address cannot claim someone else's name through the metadata.
  const impostor = await newClient(backend).auth.signUp({ email: toPseudoEmail('eve', domain), password: 'jelszo99', options: { data: { username: 'Csaba' } } });
  assert.equal(impostor.error?.status, 422);
  // Without metadata the name is the address's local part.
  const plain = await newClient(backend).auth.signUp({ email: toPseudoEmail('feri', domain), password: 'jelszo99' });
  assert.equal(plain.error, null);
  assert.ok(plain.data.session);
});

test('a stored session near its expiry is refreshed by getSession, and refresh tokens rotate', async () => {
  const storage = memoryStorage();
  const client = newClient(backend, storage);
  const first = (await signUp(client, 'Gabi', 'jelszo99', domain)).session;
  const [storageKey] = [...storage.items.keys()].filter((k) => k.endsWith('-auth-token'));
  const saved = JSON.parse(storage.items.get(storageKey));
  saved.expires_at = Math.floor(Date.now() / 1000) + 5;
  storage.items.set(storageKey, JSON.stringify(saved));

  const restarted = newClient(backend, storage);
  const events = [];
  restarted.auth.onAuthStateChange((event) => events.push(event));
  const { data, error } = await restarted.auth.getSession();
  assert.equal(error, null);
  assert.ok(data.session);
  assert.notEqual(data.session.refresh_token, first.refresh_token);
  assert.ok(data.session.expires_at > saved.expires_at);
  assert.ok(events.includes('TOKEN_REFRESHED'));
  const rows = await restarted.from('songs').select('*');
  assert.equal(rows.error, null);

  // The rotated-out token no longer works.
  const stale = await newClient(backend).auth.refreshSession({ refresh_token: first.refresh_token });
  assert.ok(stale.error);
  assert.equal(stale.data.session, null);
  await restarted.auth.stopAutoRefresh();
  await client.auth.stopAutoRefresh();
});

test('sign-out ends the session at the service and on the client', async () => {
  const client = newClient(backend);
  const { session } = await signUp(client, 'Hanna', 'jelszo99', domain);
  const events = [];
  client.auth.onAuthStateChange((event, s) => events.push([event, s]));
  const { error } = await client.auth.signOut();
  assert.equal(error, null);
  assert.equal((await client.auth.getSession()).data.session, null);
  assert.ok(events.some(([e, s]) => e === 'SIGNED_OUT' && s === null));
  // The old tokens are dead at the service.
  const res = await fetch(`${backend.url}/rest/v1/songs?select=*`, {
    headers: { apikey: backend.key, Authorization: `Bearer ${session.access_token}` },
  });
  assert.equal(res.status, 401);
  const refreshed = await newClient(backend).auth.refreshSession({ refresh_token: session.refresh_token });
  assert.ok(refreshed.error);
});

test('sign-out while the service is unreachable still ends the session on the client', async () => {
  const own = await startBackend();
  const client = newClient(own);
  await signUp(client, 'Ildi', 'jelszo99', domain);
  await own.stop();
  const events = [];
  client.auth.onAuthStateChange((event) => events.push(event));
  await client.auth.signOut();
  assert.equal((await client.auth.getSession()).data.session, null);
  assert.ok(events.includes('SIGNED_OUT'));
});

test('names that lower-case or compose differently sign up once and sign in by any form', async () => {
  for (const [name, other] of NAME_CASES) {
    const { user } = await signUp(newClient(backend), name, 'jelszo99', domain);
    assert.equal(user.user_metadata.username, name.trim().normalize('NFC'), name);
    assert.equal(user.email, toPseudoEmail(name, domain), name);

    // The other form, from this page and as an older page sent it (lower-cased, not composed).
    for (const email of [toPseudoEmail(other, domain), `${other.trim().toLowerCase()}@${domain}`]) {
      const client = newClient(backend);
      const { data, error } = await client.auth.signInWithPassword({ email, password: 'jelszo99' });
      assert.equal(error, null, `${name} as ${JSON.stringify(email)}`);
      assert.equal(data.user.id, user.id, `${name} as ${JSON.stringify(email)}`);
      const again = await client.auth.signUp({ email, password: 'jelszo99', options: { data: { username: other.trim() } } });
      assert.equal(again.error?.code, 'user_already_exists', `${name} as ${JSON.stringify(email)}`);
    }

    // The bound name owns its private rows.
    const client = newClient(backend);
    await client.auth.signInWithPassword({ email: toPseudoEmail(other, domain), password: 'jelszo99' });
    const { data: { session } } = await client.auth.getSession();
    const username = session.user.user_metadata.username;
    const row = { title: `${name} saját`, uploaded_by: username, file_url: 'f', is_private: true };
    assert.equal((await client.from('songs').insert(row)).error, null, name);
    const mine = await libraryQuery(client, username);
    assert.deepEqual(mine.data.map((r) => r.title), [`${name} saját`], name);
  }
});
