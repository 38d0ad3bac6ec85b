// Byte ranges on public objects, answered exactly as nginx answers the same bytes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { randomBytes } from 'node:crypto';
import { backendWithUser } from './support/clients.mjs';
import { startNginx } from './support/nginx.mjs';

let backend;
let nginx;
let work;
let bucket;
const objects = {
  hundred: Buffer.from(Array.from({ length: 100 }, (_, i) => i)),
  one: Buffer.from([7]),
  empty: Buffer.alloc(0),
};
// Several socket buffers' worth, so the service has to wait for the client while it sends.
const large = randomBytes(6 * 1024 * 1024 + 123);

before(async () => {
  let client;
  ({ backend, client, bucket } = await backendWithUser('Tartomány'));
  work = await mkdtemp(path.join(tmpdir(), 'tavro-ranges-'));
  nginx = await startNginx(work);
  for (const [name, bytes] of Object.entries(objects)) {
    const up = await client.storage.from(bucket).upload(`ranges/${name}.bin`, bytes);
    assert.equal(up.error, null, up.error?.message);
    await writeFile(path.join(nginx.www, `${name}.bin`), bytes, { mode: 0o644 });
  }
  const up = await client.storage.from(bucket).upload('ranges/large.bin', large);
  assert.equal(up.error, null, up.error?.message);
  await writeFile(path.join(nginx.www, 'large.bin'), large, { mode: 0o644 });
});
after(async () => {
  await nginx?.stop();
  await backend?.stop();
  if (work) await rm(work, { recursive: true, force: true });
});

function get(url, range, method = 'GET') {
  return new Promise((resolve, reject) => {
    const headers = range === undefined ? {} : { Range: range };
    const req = http.request(url, { method, headers, agent: false }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({
        status: res.statusCode,
        contentRange: res.headers['content-range'] ?? null,
        contentLength: res.headers['content-length'] ?? null,
        body: Buffer.concat(chunks),
      }));
      res.on('error', reject);
    });
    req.on('error', reject);
    req.end();
  });
}

const headers = [
  undefined,
  'bytes=0-0', 'bytes=0-99', 'bytes=10-19', 'bytes=10-', 'bytes=99-', 'bytes=100-', 'bytes=0-1000',
  'bytes=-100', 'bytes=-1', 'bytes=-200', 'bytes=-0', 'bytes=0-', 'bytes=00-09',
  'bytes=5-2', 'bytes=abc', 'bytes=', 'bytes=-', 'bytes=--1', 'bytes=1-2-3', 'bytes=1 -2',
  'items=0-9', '0-9', 'bytes 0-9', 'bytes=0-99999999999999999999999', 'bytes=-99999999999999999999999',
  'bytes=99999999999999999999999-', 'bytes=9223372036854775807-', 'bytes=0-9223372036854775807',
  'bytes=0-9223372036854775808', 'bytes=-9223372036854775807', 'bytes= 1-2', 'bytes=1-2 ', 'Bytes=1-2',
  'bytes=1-2,', 'bytes=,1-2', 'bytes=1-2,,3-4', 'bytes= ', 'bytes=0-1,200-300', 'bytes=200-300,0-1',
  'bytes=200-300,300-400', 'bytes=50-10,1-2', 'bytes=0-0,-0',
];

// Several satisfiable ranges are left out: nginx answers them as multipart, this service with
// the whole object (the storage tests hold that).
test('every single-range request gets the status, Content-Range, length and bytes nginx gives', async () => {
  const mismatches = [];
  for (const name of Object.keys(objects)) {
    for (const range of headers) {
      const ours = await get(`${backend.url}/storage/v1/object/public/${bucket}/ranges/${name}.bin`, range);
      const theirs = await get(`${nginx.url}/${name}.bin`, range);
      const view = (r) => ({
        status: r.status,
        contentRange: r.contentRange,
        contentLength: r.status < 300 ? r.contentLength : undefined,
        body: r.status < 300 ? r.body.toString('hex') : undefined,
      });
      try {
        assert.deepEqual(view(ours), view(theirs));
      } catch {
        mismatches.push(`${name} ${range ?? '(none)'}: ours ${JSON.stringify(view(ours))} nginx ${JSON.stringify(view(theirs))}`);
      }
    }
  }
  assert.deepEqual(mismatches, []);
});

test('a HEAD with a range tells the same length nginx tells', async () => {
  for (const range of ['bytes=-100', 'bytes=10-', 'bytes=abc']) {
    const ours = await get(`${backend.url}/storage/v1/object/public/${bucket}/ranges/hundred.bin`, range, 'HEAD');
    const theirs = await get(`${nginx.url}/hundred.bin`, range, 'HEAD');
    const view = (r) => [r.status, r.contentRange, r.status < 300 ? r.contentLength : undefined];
    assert.deepEqual(view(ours), view(theirs), range);
  }
});

test('a large object arrives whole and in exact ranges, byte for byte as nginx sends it', async () => {
  const size = large.length;
  for (const range of [undefined, 'bytes=0-', 'bytes=1-', 'bytes=-1', 'bytes=-4194305',
    `bytes=1048575-${size - 2}`, `bytes=${size - 1}-`, 'bytes=3000000-3000000', `bytes=0-${size * 2}`]) {
    const ours = await get(`${backend.url}/storage/v1/object/public/${bucket}/ranges/large.bin`, range);
    const theirs = await get(`${nginx.url}/large.bin`, range);
    assert.deepEqual([ours.status, ours.contentRange, ours.contentLength],
      [theirs.status, theirs.contentRange, theirs.contentLength], range);
    assert.ok(ours.body.equals(theirs.body), `${range}: ${ours.body.length} bytes, nginx ${theirs.body.length}`);
  }
});
