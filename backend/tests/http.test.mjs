import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import net from 'node:net';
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

// The bytes of one answer on a fresh connection: its head and as much body as arrives.
function rawAnswer(port, request) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, '127.0.0.1');
    let text = '';
    socket.setEncoding('latin1');
    socket.on('data', (d) => {
      text += d;
      const end = text.indexOf('\r\n\r\n');
      const length = /\r\nContent-Length: (\d+)\r\n/.exec(text);
      const isHead = request.startsWith('HEAD ');
      if (end >= 0 && length && text.length >= end + 4 + (isHead ? 0 : Number(length[1]))) {
        socket.destroy();
        resolve(text);
      }
    });
    socket.on('error', reject);
    socket.write(request);
  });
}

test('answers keep their exact bytes: headers in one order, and how the connection goes on', async () => {
  const common = 'Access-Control-Expose-Headers: content-range, content-length, content-type, accept-ranges, etag, x-supabase-api-version\r\n';
  const api = 'Vary: Origin\r\nX-Supabase-Api-Version: 2024-01-01\r\n';
  const noRoute = (p) => `{"message":"no Route matched with those values","path":"${p}"}`;
  const json = 'Content-Type: application/json; charset=utf-8\r\n';
  const cases = [
    ['a preflight', 'OPTIONS /rest/v1/songs HTTP/1.1\r\nHost: x\r\nOrigin: tavro://localhost\r\n\r\n',
      'HTTP/1.1 204 No Content\r\nAccess-Control-Allow-Headers: apikey, authorization, x-client-info, content-type, prefer, range, range-unit, x-upsert, accept-profile, content-profile, x-supabase-api-version, x-retry-count, cache-control, x-metadata, accept, if-none-match, traceparent, tracestate, baggage\r\n' +
      'Access-Control-Allow-Methods: GET, HEAD, POST, PUT, PATCH, DELETE, OPTIONS\r\nAccess-Control-Allow-Origin: tavro://localhost\r\n' + common +
      'Access-Control-Max-Age: 86400\r\nContent-Length: 0\r\nKeep-Alive: timeout=60, max=1000\r\n' + api + '\r\n'],
    ['no route, kept alive', `GET /nothing/h%20re HTTP/1.1\r\napikey: ${backend.key}\r\n\r\n`,
      `HTTP/1.1 404 Not Found\r\n${common}Content-Length: ${noRoute('/nothing/h re').length}\r\n${json}Keep-Alive: timeout=60, max=1000\r\n${api}\r\n${noRoute('/nothing/h re')}`],
    ['asked to close', `GET /nothing HTTP/1.1\r\napikey: ${backend.key}\r\nConnection: close\r\n\r\n`,
      `HTTP/1.1 404 Not Found\r\n${common}Connection: close\r\nContent-Length: 66\r\n${json}${api}\r\n${noRoute('/nothing')}`],
    ['a body left unread', `POST /nothing HTTP/1.1\r\napikey: ${backend.key}\r\nContent-Length: 2\r\n\r\n{}`,
      `HTTP/1.1 404 Not Found\r\n${common}Content-Length: 66\r\n${json}Connection: close\r\n${api}\r\n${noRoute('/nothing')}`],
    ['a HEAD', `HEAD /nothing HTTP/1.1\r\napikey: ${backend.key}\r\n\r\n`,
      `HTTP/1.1 404 Not Found\r\nAccept-Ranges: bytes\r\n${common}Content-Length: 66\r\n${json}Keep-Alive: timeout=60, max=1000\r\n${api}\r\n`],
    ['not HTTP', 'GARBAGE\r\n\r\n',
      `HTTP/1.1 400 Bad Request\r\n${common}Content-Length: 42\r\n${json}Connection: close\r\n${api}\r\n{"message":"request refused","status":400}`],
    ['unreadable framing', 'POST /rest/v1/songs HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n',
      `HTTP/1.1 400 Bad Request\r\nVary: Origin\r\n${json}Content-Length: 58\r\nConnection: close\r\n\r\n{"message":"Unreadable request body framing","status":400}`],
  ];
  for (const [what, request, expected] of cases) {
    assert.equal(await rawAnswer(backend.port, request), expected, what);
  }
});
