import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { backendWithUser } from './support/clients.mjs';

let backend;
let client;
let bucket;
before(async () => {
  ({ backend, client, bucket } = await backendWithUser('Nevek'));
});
after(async () => { await backend?.stop(); });

// The page hands the client each segment percent-encoded, since the client puts
// the upload path into the address unencoded; the backend decodes it once.
const encodeSegments = (path) => path.split('/').map(encodeURIComponent).join('/');

const NAMES = [
  'Dal #1.mp3',
  'Mi ez?.mp3',
  '100% élő.mp3',
  'a%41b.mp3', // an escape-looking name is kept as typed, not decoded twice
  'szóköz  és + jel.mp3',
  'Ünnep — 日本.mp3',
];

test('file names with URL delimiters are stored and served under the names themselves', async () => {
  const root = client.storage.from(bucket).getPublicUrl('').data.publicUrl;
  assert.ok(root.endsWith(`/${bucket}/`));
  for (const [i, name] of NAMES.entries()) {
    const path = `audio/${Date.now()}_n${i}_${name}`;
    const bytes = new Uint8Array([0x49, 0x44, 0x33, 4, 0, i]);
    const up = await client.storage.from(bucket).upload(encodeSegments(path), bytes);
    assert.equal(up.error, null, `${name}: ${up.error?.message}`);
    assert.equal(up.data.fullPath, `${bucket}/${path}`, name);

    const served = await fetch(root + encodeSegments(path));
    assert.equal(served.status, 200, name);
    assert.deepEqual(new Uint8Array(await served.arrayBuffer()), bytes, name);
  }
});
