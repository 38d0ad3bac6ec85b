import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import net from 'node:net';
import { backendWithUser, newClient } from './support/clients.mjs';

let backend;
let client;
let bucket;
before(async () => {
  ({ backend, client, bucket } = await backendWithUser('Feltöltő'));
});
after(async () => { await backend?.stop(); });

function mp3Bytes(size) {
  const bytes = randomBytes(size);
  bytes.set([0x49, 0x44, 0x33, 0x04, 0x00], 0); // "ID3" tag header
  return bytes;
}

// The page's object path: folder, time, random base-36 run, name.
const objectPath = (folder, name) => `${folder}/${Date.now()}_${Math.random().toString(36).slice(2)}_${name}`;

test('an uploaded object is readable by anyone at its public URL, whole and by byte ranges', async () => {
  const bytes = mp3Bytes(300_000);
  const path = objectPath('audio', 'Dal (élő) #1.mp3'.replace('#', ''));
  const up = await client.storage.from(bucket).upload(path, bytes);
  assert.equal(up.error, null, up.error?.message);
  assert.equal(up.data.path, path);
  const { publicUrl } = client.storage.from(bucket).getPublicUrl(path).data;
  assert.ok(publicUrl.startsWith(`${backend.url}/storage/v1/object/public/${bucket}/`));

  const whole = await fetch(publicUrl); // no key, as the audio element sends none
  assert.equal(whole.status, 200);
  assert.equal(whole.headers.get('content-type'), 'audio/mpeg');
  assert.equal(whole.headers.get('accept-ranges'), 'bytes');
  assert.deepEqual(Buffer.from(await whole.arrayBuffer()), Buffer.from(bytes));

  const ranges = [
    ['bytes=1000-1999', 1000, 1999],
    ['bytes=299990-', 299990, 299999],
    ['bytes=-16', 299984, 299999],
    ['bytes=299000-400000', 299000, 299999],
  ];
  for (const [header, first, last] of ranges) {
    const part = await fetch(publicUrl, { headers: { Range: header } });
    assert.equal(part.status, 206, header);
    assert.equal(part.headers.get('content-range'), `bytes ${first}-${last}/300000`, header);
    assert.deepEqual(Buffer.from(await part.arrayBuffer()), Buffer.from(bytes.subarray(first, last + 1)), header);
  }
  const several = await fetch(publicUrl, { headers: { Range: 'bytes=0-1,5-9' } });
  assert.equal(several.status, 200, 'several ranges get the whole object');
  assert.equal((await several.arrayBuffer()).byteLength, 300000);
  const head = await fetch(publicUrl, { method: 'HEAD' });
  assert.equal(head.status, 200);
  assert.equal(head.headers.get('content-length'), '300000');
  const beyond = await fetch(publicUrl, { headers: { Range: 'bytes=300000-' } });
  assert.equal(beyond.status, 416);
  assert.equal(beyond.headers.get('content-range'), 'bytes */300000');
  await beyond.arrayBuffer();
});

test('covers get an image type from their bytes; a Blob upload works as well', async () => {
  const png = Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), randomBytes(100)]);
  const path = objectPath('covers', 'embedded.png');
  assert.equal((await client.storage.from(bucket).upload(path, png)).error, null);
  const res = await fetch(client.storage.from(bucket).getPublicUrl(path).data.publicUrl);
  assert.equal(res.headers.get('content-type'), 'image/png');
  await res.arrayBuffer();

  const blobPath = objectPath('covers', 'kep.webp');
  const blob = new Blob([Buffer.from('RIFF\0\0\0\0WEBPVP8 ')], { type: 'image/webp' });
  assert.equal((await client.storage.from(bucket).upload(blobPath, blob)).error, null);
  const got = await fetch(client.storage.from(bucket).getPublicUrl(blobPath).data.publicUrl);
  assert.equal(got.headers.get('content-type'), 'image/webp');
  assert.equal(Buffer.from(await got.arrayBuffer()).toString('latin1'), 'RIFF\0\0\0\0WEBPVP8 ');
});

test('an upload never replaces an existing object', async () => {
  const path = objectPath('audio', 'same.mp3');
  assert.equal((await client.storage.from(bucket).upload(path, mp3Bytes(100))).error, null);
  const original = Buffer.from(await (await fetch(client.storage.from(bucket).getPublicUrl(path).data.publicUrl)).arrayBuffer());
  for (const upsert of [false, true]) {
    const again = await client.storage.from(bucket).upload(path, mp3Bytes(100), { upsert });
    assert.ok(again.error, `upsert=${upsert}`);
  }
  const after = Buffer.from(await (await fetch(client.storage.from(bucket).getPublicUrl(path).data.publicUrl)).arrayBuffer());
  assert.deepEqual(after, original);
});

test('of several uploads racing for one name exactly one lands', async () => {
  const path = objectPath('audio', 'race.mp3');
  const bodies = Array.from({ length: 6 }, () => mp3Bytes(200_000));
  const results = await Promise.all(bodies.map((b) => client.storage.from(bucket).upload(path, b)));
  const winners = results.map((r, i) => (r.error ? -1 : i)).filter((i) => i >= 0);
  assert.equal(winners.length, 1);
  const stored = Buffer.from(await (await fetch(client.storage.from(bucket).getPublicUrl(path).data.publicUrl)).arrayBuffer());
  assert.deepEqual(stored, Buffer.from(bodies[winners[0]]));
});

test('only a signed-in user uploads, only into the bucket, only below it', async () => {
  const anon = newClient(backend);
  const refused = await anon.storage.from(bucket).upload(objectPath('audio', 'anon.mp3'), mp3Bytes(10));
  assert.equal(refused.error?.statusCode, '403');
  const otherBucket = await client.storage.from('other-bucket').upload('audio/x.mp3', mp3Bytes(10));
  assert.equal(otherBucket.error?.statusCode, '404');
  for (const name of ['audio/../../escape.mp3', 'audio/%2e%2e/%2e%2e/escape.mp3', 'audio/a%5Cb.mp3', 'audio//double.mp3', 'audio/%00.mp3']) {
    const res = await fetch(`${backend.url}/storage/v1/object/${bucket}/${name}`, {
      method: 'POST',
      headers: { apikey: backend.key, Authorization: `Bearer ${(await client.auth.getSession()).data.session.access_token}` },
      body: 'x',
    });
    assert.ok(res.status === 400 || res.status === 404, `${name}: ${res.status}`);
    await res.arrayBuffer();
  }
  const missing = await fetch(`${backend.url}/storage/v1/object/public/${bucket}/audio/nothing-here.mp3`);
  assert.equal(missing.status, 404);
  await missing.arrayBuffer();
});

test('an object over the size cap is answered with 413 and a clear message', async () => {
  const big = new Uint8Array(50 * 1024 * 1024 + 1);
  const res = await client.storage.from(bucket).upload(objectPath('audio', 'huge.mp3'), big);
  assert.equal(res.error?.statusCode, '413');
  assert.match(res.error.message, /maximum allowed size/);
  const json = await fetch(`${backend.url}/rest/v1/songs`, {
    method: 'POST',
    headers: { apikey: backend.key, 'Content-Type': 'application/json', Authorization: `Bearer ${(await client.auth.getSession()).data.session.access_token}` },
    body: JSON.stringify({ title: 'x'.repeat(2 * 1024 * 1024) }),
  });
  assert.equal(json.status, 413);
  assert.match((await json.json()).message, /too large/);
});

// fetch and node:http refuse such bytes in a header; a client of its own sends them.
function rawPost(target, headers, body) {
  const { hostname, port, pathname } = new URL(target);
  return new Promise((resolve, reject) => {
    const socket = net.connect(Number(port), hostname, () => {
      const head = [`POST ${pathname} HTTP/1.1`, `Host: ${hostname}:${port}`, `Content-Length: ${body.length}`,
        'Connection: close', ...Object.entries(headers).map(([k, v]) => `${k}: ${v}`)].join('\r\n');
      socket.end(Buffer.concat([Buffer.from(`${head}\r\n\r\n`, 'latin1'), body]));
    });
    const chunks = [];
    socket.on('data', (d) => chunks.push(d));
    socket.on('error', reject);
    socket.on('end', () => {
      const text = Buffer.concat(chunks).toString('utf8');
      resolve({ status: Number(text.split(' ')[1]), body: text.slice(text.indexOf('\r\n\r\n') + 4) });
    });
  });
}

test('a content type holding control characters is refused at upload; a bad cache setting falls back', async () => {
  const token = (await client.auth.getSession()).data.session.access_token;
  const auth = { apikey: backend.key, Authorization: `Bearer ${token}` };
  const uploadUrl = (path) => `${backend.url}/storage/v1/object/${bucket}/${path}`;
  const refusal = { statusCode: '400', error: 'InvalidMimeType', message: 'The content type holds control characters' };
  const cases = [
    ['audio/mpeg\x01', 400],
    ['text/html\x0bSet-Cookie: a=b', 400],
    ['audio/mpeg\x7f', 400],
    ['audio/mpeg\x1b[31m', 400],
    ['text/html\rX-Forged: 1', 400],
    ['audio/mpeg;\tcharset=binary', 200], // tab is allowed in a header value
  ];
  const boundary = 'tavro-boundary';
  const multipart = (type, extra = '') => Buffer.concat([
    Buffer.from(`${extra}--${boundary}\r\nContent-Disposition: form-data; name="file"; filename="x.mp3"\r\n` +
      `Content-Type: ${type}\r\n\r\n`, 'latin1'),
    mp3Bytes(32),
    Buffer.from(`\r\n--${boundary}--\r\n`),
  ]);
  for (const [type, status] of cases) {
    // As the object's own header, and as a multipart part's.
    for (const form of [false, true]) {
      const path = objectPath('audio', 'typed.mp3');
      const label = `${JSON.stringify(type)}${form ? ' in a form' : ''}`;
      const res = form
        ? await rawPost(uploadUrl(path), { ...auth, 'Content-Type': `multipart/form-data; boundary=${boundary}` }, multipart(type))
        : await rawPost(uploadUrl(path), { ...auth, 'Content-Type': type }, mp3Bytes(32));
      assert.equal(res.status, status, `${label}: ${res.body}`);
      const stored = await fetch(client.storage.from(bucket).getPublicUrl(path).data.publicUrl);
      await stored.arrayBuffer();
      if (status === 400) {
        assert.deepEqual(JSON.parse(res.body), refusal, label);
        assert.equal(stored.status, 404, label);
      } else {
        assert.equal(stored.headers.get('content-type'), type, label);
      }
    }
  }
  // The cache setting is sent back as well: one it cannot carry becomes the default.
  const cachedPath = objectPath('audio', 'cached.mp3');
  const cacheField = `--${boundary}\r\nContent-Disposition: form-data; name="cacheControl"\r\n\r\n60\x01\r\n`;
  const res = await rawPost(uploadUrl(cachedPath), { ...auth, 'Content-Type': `multipart/form-data; boundary=${boundary}` },
    multipart('audio/mpeg', cacheField));
  assert.equal(res.status, 200, res.body);
  const cached = await fetch(client.storage.from(bucket).getPublicUrl(cachedPath).data.publicUrl);
  await cached.arrayBuffer();
  assert.equal(cached.headers.get('cache-control'), 'max-age=3600');
});
