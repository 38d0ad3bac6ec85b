// Paging through the catalogue as the hosted REST service pages: limit/offset, Range headers,
// Content-Range and exact counts, and at most 1,000 rows per select.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBackend, buildSettings } from './support/start-backend.mjs';
import { newClient, signUp, song, libraryQuery } from './support/clients.mjs';

const PUBLIC_ROWS = 2345;
let backend;
let owner;
let other;
before(async () => {
  backend = await startBackend();
  const { PSEUDO_EMAIL_DOMAIN } = await buildSettings();
  owner = newClient(backend);
  await signUp(owner, 'Lapozó', 'jelszo99', PSEUDO_EMAIL_DOMAIN);
  other = newClient(backend);
  await signUp(other, 'Másik', 'jelszo99', PSEUDO_EMAIL_DOMAIN);
  for (let start = 0; start < PUBLIC_ROWS; start += 1000) {
    const rows = Array.from({ length: Math.min(1000, PUBLIC_ROWS - start) }, (_, i) => song('Lapozó', `dal ${start + i}`, false));
    assert.equal((await owner.from('songs').insert(rows)).error, null);
  }
  // Rows the other user cannot see are never counted for them.
  const hidden = Array.from({ length: 30 }, (_, i) => song('Lapozó', `rejtett ${i}`, true));
  assert.equal((await owner.from('songs').insert(hidden)).error, null);
});
after(async () => { await backend?.stop(); });

const titles = (rows) => rows.map((r) => r.title);
const expected = (from, to) => Array.from({ length: to - from + 1 }, (_, i) => `dal ${from + i}`);

test('one select answers at most 1,000 rows; paging with .range() reads every row once, in order', async () => {
  const whole = await libraryQuery(other, 'Másik');
  assert.equal(whole.error, null);
  assert.equal(whole.data.length, 1000);
  assert.deepEqual(titles(whole.data), expected(0, 999));

  const seen = [];
  for (let from = 0; ; from += 1000) {
    const page = await libraryQuery(other, 'Másik').range(from, from + 999);
    assert.equal(page.error, null);
    seen.push(...titles(page.data));
    if (page.data.length < 1000) break;
  }
  assert.deepEqual(seen, expected(0, PUBLIC_ROWS - 1));
});

test('ranges, limits and exact counts answer as the hosted service does', async () => {
  const q = (client = other) => client.from('songs').select('title', { count: 'exact' }).order('id');
  const cases = [
    ['range inside', q().range(10, 19), 206, expected(10, 19), PUBLIC_ROWS],
    ['range past the end', q().range(2340, 2400), 206, expected(2340, 2344), PUBLIC_ROWS],
    ['range wider than the cap', q().range(0, 4999), 206, expected(0, 999), PUBLIC_ROWS],
    ['limit', q().limit(3), 206, expected(0, 2), PUBLIC_ROWS],
    ['the owner counts their private rows', q(owner).range(0, 0), 206, expected(0, 0), PUBLIC_ROWS + 30],
  ];
  for (const [label, request, status, want, count] of cases) {
    const { data, error, status: got, count: total } = await request;
    assert.equal(error, null, label);
    assert.equal(got, status, label);
    assert.deepEqual(titles(data), want, label);
    assert.equal(total, count, label);
  }
  const beyond = await q().range(5000, 5009);
  assert.equal(beyond.status, 416);
  assert.equal(beyond.error.code, 'PGRST103');
  const noCount = await other.from('songs').select('title').order('id').range(5000, 5009);
  assert.equal(noCount.error, null);
  assert.deepEqual(noCount.data, []);
  const head = await other.from('songs').select('*', { count: 'exact', head: true });
  assert.equal(head.error, null);
  assert.equal(head.count, PUBLIC_ROWS);
  const bad = await other.from('songs').select('title').limit(-1);
  assert.equal(bad.status, 400);
});

test('the Range and Range-Unit request headers and the Content-Range answer', async () => {
  const token = (await other.auth.getSession()).data.session.access_token;
  const get = (headers, query = '') => fetch(`${backend.url}/rest/v1/songs?select=title&order=id${query}`, {
    headers: { apikey: backend.key, Authorization: `Bearer ${token}`, ...headers },
  });
  const cases = [
    [{ Range: '5-9', 'Range-Unit': 'items' }, '', 200, '5-9/*', expected(5, 9)],
    [{ Range: '5-9', 'Range-Unit': 'items', Prefer: 'count=exact' }, '', 206, `5-9/${PUBLIC_ROWS}`, expected(5, 9)],
    [{ Range: '2340-', 'Range-Unit': 'items' }, '', 200, '2340-2344/*', expected(2340, 2344)],
    [{ Range: '0-99' }, '&offset=50&limit=10', 200, '50-59/*', expected(50, 59)],
    [{}, '&offset=2344', 200, '2344-2344/*', expected(2344, 2344)],
    [{}, '&limit=0', 200, '*/*', []],
    [{ Range: 'bytes=0-1' }, '&limit=2', 200, '0-1/*', expected(0, 1)],
  ];
  for (const [headers, query, status, range, want] of cases) {
    const res = await get(headers, query);
    const label = `${JSON.stringify(headers)} ${query}`;
    assert.equal(res.status, status, label);
    assert.equal(res.headers.get('content-range'), range, label);
    assert.deepEqual(titles(await res.json()), want, label);
  }
  const backwards = await get({ Range: '9-5', 'Range-Unit': 'items' });
  assert.equal(backwards.status, 416);
  assert.equal((await backwards.json()).code, 'PGRST103');
});
