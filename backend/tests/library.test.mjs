import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBackend, buildSettings } from './support/start-backend.mjs';
import { newClient, signUp, libraryQuery, song } from './support/clients.mjs';

// Names whose characters mean something in the filter grammar or need encoding.
const NAMES = [
  'Anna, Béla',
  'dr.who',
  'Kis (Pista)',
  'Say "hi"',
  'back\\slash',
  'Ödön Ütő',
  'Zoé',
];

let backend;
const users = new Map();
before(async () => {
  backend = await startBackend();
  const { PSEUDO_EMAIL_DOMAIN } = await buildSettings();
  for (const name of [...NAMES, 'Kis']) {
    const client = newClient(backend);
    await signUp(client, name, 'jelszo99', PSEUDO_EMAIL_DOMAIN);
    users.set(name, client);
  }
  // Each user adds one public and one private row, interleaved in time.
  for (const [name, client] of users) {
    for (const isPrivate of [false, true]) {
      const { error } = await client.from('songs').insert(song(name, `${name} ${isPrivate ? 'private' : 'public'}`, isPrivate));
      assert.equal(error, null, `${name}: ${error?.message}`);
    }
  }
});
after(async () => { await backend?.stop(); });

test('the library query returns the public rows and exactly the user\'s own private ones, oldest first', async () => {
  const publicTitles = [...users.keys()].map((n) => `${n} public`).sort();
  for (const [name, client] of users) {
    const { data, error } = await libraryQuery(client, name);
    assert.equal(error, null, name);
    const titles = data.map((r) => r.title);
    const privateTitles = data.filter((r) => r.is_private).map((r) => r.title);
    assert.deepEqual(privateTitles, [`${name} private`], name);
    assert.deepEqual(titles.filter((t) => t.endsWith(' public')).sort(), publicTitles, name);
    const times = data.map((r) => r.created_at);
    assert.deepEqual([...times].sort(), times, `${name}: created_at ascending`);
    assert.deepEqual(Object.keys(data[0]).sort(),
      ['artist', 'cover_url', 'created_at', 'file_url', 'id', 'is_private', 'title', 'uploaded_by']);
    assert.equal(typeof data[0].id, 'number');
    assert.equal(typeof data[0].is_private, 'boolean');
  }
});

test('no filter the client sends widens the row rules', async () => {
  const kis = users.get('Kis');
  const attempts = [
    kis.from('songs').select('*'),
    kis.from('songs').select('*').eq('is_private', true),
    kis.from('songs').select('*').or('is_private.eq.true,is_private.eq.false'),
    kis.from('songs').select('*').eq('uploaded_by', 'Kis (Pista)'),
    kis.from('songs').select('*').or('uploaded_by.eq.Kis,uploaded_by.eq."Kis (Pista)"'),
  ];
  for (const attempt of attempts) {
    const { data, error } = await attempt;
    assert.equal(error, null);
    const foreignPrivate = data.filter((r) => r.is_private && r.uploaded_by !== 'Kis');
    assert.deepEqual(foreignPrivate, []);
  }
  // The unquoted prefix "Kis" of "Kis (Pista)" sees only its own private row.
  const { data } = await libraryQuery(kis, 'Kis');
  assert.deepEqual(data.filter((r) => r.is_private).map((r) => r.title), ['Kis private']);
});

test('a row for another user name is refused and not stored; a bad row is refused whole', async () => {
  const zoe = users.get('Zoé');
  const foreign = await zoe.from('songs').insert(song('Ödön Ütő', 'forged', false));
  assert.equal(foreign.error?.code, '42501');
  const mixed = await zoe.from('songs').insert([song('Zoé', 'batch ok', false), song('zoé', 'batch forged', false)]);
  assert.equal(mixed.error?.code, '42501');
  const missingTitle = await zoe.from('songs').insert({ ...song('Zoé', 'x', false), title: null });
  assert.equal(missingTitle.error?.code, '23502');
  const unknownColumn = await zoe.from('songs').insert({ ...song('Zoé', 'x', false), plays: 3 });
  assert.equal(unknownColumn.error?.code, 'PGRST204');
  const { data } = await users.get('Ödön Ütő').from('songs').select('title');
  assert.deepEqual(data.filter((r) => /forged|batch|^x$/.test(r.title)), []);
  const returned = await zoe.from('songs').insert(song('Zoé', 'returned', true)).select();
  assert.equal(returned.error, null);
  assert.equal(returned.data[0].title, 'returned');
  assert.equal(returned.data[0].uploaded_by, 'Zoé');
});

test('without a session nobody reads or writes rows', async () => {
  const anon = newClient(backend);
  const read = await anon.from('songs').select('*');
  assert.equal(read.status, 401);
  assert.equal(read.data, null);
  const write = await anon.from('songs').insert(song('Zoé', 'anon', false));
  assert.equal(write.status, 401);
});

test('malformed filters and unknown columns are answered with 400 in the REST error shape', async () => {
  const client = users.get('Zoé');
  const cases = [
    client.from('songs').select('*').or('is_private.eq.false,uploaded_by.eq."unterminated'),
    client.from('songs').select('*').or('is_private.eq.false,uploaded_by.eq."x"junk'),
    client.from('songs').select('*').or('nosuch.eq.1'),
    client.from('songs').select('*').or('title.like.x'),
    client.from('songs').select('*').eq('is_private', 'maybe'),
    client.from('songs').select('*').eq('id', 'abc'),
    client.from('songs').select('nosuch'),
    client.from('songs').select('*').order('nosuch'),
    client.from('songs').select('*').or('or(or(or(or(or(or(or(or(or(or(or(or(or(or(or(or(or(title.eq.x)))))))))))))))))'),
  ];
  for (const c of cases) {
    const { error, status } = await c;
    assert.equal(status, 400, JSON.stringify(error));
    assert.equal(typeof error.message, 'string');
    assert.ok('code' in error && 'details' in error && 'hint' in error);
  }
  const missing = await client.from('nosuch').select('*');
  assert.equal(missing.status, 404);
});

test('a filter past the size limit is refused with 400 and a clear message; one at the limit is answered', async () => {
  const client = users.get('Zoé');
  const conditions = (n) => Array.from({ length: n }, () => 'id.eq.1').join(',');
  const atLimit = await client.from('songs').select('id').or(conditions(500));
  assert.equal(atLimit.error, null, JSON.stringify(atLimit.error));

  const refused = [
    client.from('songs').select('id').or(conditions(501)),
    // The limit holds for the request's filters together, not per parameter.
    client.from('songs').select('id').or(conditions(300)).or(conditions(201)),
    client.from('songs').select('id').or(`and(${conditions(250)}),and(${conditions(251)})`),
  ];
  for (const c of refused) {
    const { error, status } = await c;
    assert.equal(status, 400, JSON.stringify(error));
    assert.match(error.message, /filter is too large: at most 500 conditions/);
    assert.ok('code' in error && 'details' in error && 'hint' in error);
  }
  const deep = await client.from('songs').select('id').or(`${'or('.repeat(17)}title.eq.x${')'.repeat(17)}`);
  assert.equal(deep.status, 400);
  assert.match(deep.error.message, /nests too deeply: at most 16 levels/);
});

test('a filter value keeps every "=" after the first of its pair, escaped or not', async () => {
  const client = users.get('Zoé');
  const title = 'x=y==z';
  const { error } = await client.from('songs').insert(song('Zoé', title, false));
  assert.equal(error, null, error?.message);
  const token = (await client.auth.getSession()).data.session.access_token;
  const headers = { apikey: backend.key, Authorization: `Bearer ${token}` };
  for (const value of ['x=y==z', 'x%3Dy%3D%3Dz', 'x=y%3D=z']) {
    const res = await fetch(`${backend.url}/rest/v1/songs?select=title&title=eq.${value}`, { headers });
    assert.equal(res.status, 200, value);
    assert.deepEqual(await res.json(), [{ title }], value);
  }
});
