import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { startBackend } from './support/start-backend.mjs';

let backend;
// A page served on its own loopback port, as the browser tests serve it.
const testPageOrigin = 'http://127.0.0.1:5173';
before(async () => { backend = await startBackend({ allowOrigins: [testPageOrigin] }); });
after(async () => { await backend?.stop(); });

test('preflights from the page\'s origins are answered with the headers the client sends', async () => {
  for (const origin of ['tavro://localhost', testPageOrigin]) {
    const res = await fetch(`${backend.url}/rest/v1/songs?select=*`, {
      method: 'OPTIONS',
      headers: { Origin: origin, 'Access-Control-Request-Method': 'POST', 'Access-Control-Request-Headers': 'apikey,authorization,content-type,prefer,x-client-info' },
    });
    assert.ok(res.status === 200 || res.status === 204);
    assert.equal(res.headers.get('access-control-allow-origin'), origin);
    const allowed = res.headers.get('access-control-allow-headers');
    for (const h of ['apikey', 'authorization', 'x-client-info', 'content-type', 'prefer', 'range', 'x-upsert', 'accept-profile', 'content-profile', 'x-supabase-api-version']) {
      assert.ok(allowed.includes(h), h);
    }
    assert.match(res.headers.get('access-control-allow-methods'), /POST/);
  }
  const plain = await fetch(`${backend.url}/rest/v1/songs`, { headers: { apikey: backend.key, Origin: 'tavro://localhost' } });
  assert.equal(plain.headers.get('access-control-allow-origin'), 'tavro://localhost');
  assert.match(plain.headers.get('access-control-expose-headers'), /content-range/);
  await plain.arrayBuffer();
});

test('the publishable key is checked on every request', async () => {
  const missing = await fetch(`${backend.url}/auth/v1/signup`, { method: 'POST', body: '{}' });
  assert.equal(missing.status, 401);
  assert.match((await missing.json()).message, /No API key/);
  const wrong = await fetch(`${backend.url}/rest/v1/songs`, { headers: { apikey: backend.key + 'x' } });
  assert.equal(wrong.status, 401);
  assert.match((await wrong.json()).message, /Invalid API key/);
});

test('malformed bodies and tokens get 400/401 answers in the auth error shape', async () => {
  const cases = [
    ['/auth/v1/signup', '{"email":', 400],
    ['/auth/v1/signup', '[1,2]', 400],
    ['/auth/v1/signup', '{"email":{"x":1},"password":"123456"}', 400],
    ['/auth/v1/token?grant_type=password', 'not json', 400],
    ['/auth/v1/token?grant_type=refresh_token', '{"refresh_token":5}', 400],
    ['/auth/v1/token?grant_type=bogus', '{}', 400],
  ];
  for (const [url, body, status] of cases) {
    const res = await fetch(backend.url + url, { method: 'POST', headers: { apikey: backend.key, 'Content-Type': 'application/json' }, body });
    assert.equal(res.status, status, url + body);
    const json = await res.json();
    assert.equal(typeof json.code, 'string');
    assert.equal(typeof json.msg, 'string');
  }
  const forged = await fetch(`${backend.url}/rest/v1/songs`, { headers: { apikey: backend.key, Authorization: 'Bearer a.b.c' } });
  assert.equal(forged.status, 401);
  assert.equal((await forged.json()).code, 'PGRST301');
});

test('a bad option or an unusable data directory ends the service with a message and non-zero status', async () => {
  const bin = process.env.TAVRO_BACKEND_BIN;
  const dir = await mkdtemp(path.join(tmpdir(), 'tavro-bad-'));
  try {
    const file = path.join(dir, 'file');
    await writeFile(file, 'x');
    const runs = [
      [['--port', 'abc', '--data-dir', dir], /--port/],
      [['--port', '70000', '--data-dir', dir], /--port/],
      [['--bogus'], /unknown option/],
      ...['*', 'null', 'http://127.0.0.1:5173/', 'http://Example.com', '127.0.0.1:5173', 'http://'].map((origin) =>
        [['--data-dir', dir, '--port', '0', '--allow-origin', origin], /--allow-origin/]),
      [[], /--data-dir is required/],
      [['--data-dir', file, '--port', '0'], /unusable data directory/],
      [['--data-dir', path.join(file, 'sub'), '--port', '0'], /unusable data directory/],
    ];
    for (const [args, pattern] of runs) {
      const run = spawnSync(bin, args, { encoding: 'utf8', timeout: 10000 });
      assert.notEqual(run.status, 0, args.join(' '));
      assert.match(run.stderr, pattern, args.join(' '));
    }
    const busy = spawnSync(bin, ['--data-dir', dir, '--port', String(backend.port)], { encoding: 'utf8', timeout: 10000 });
    assert.notEqual(busy.status, 0);
    assert.match(busy.stderr, /cannot listen/);
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
});
