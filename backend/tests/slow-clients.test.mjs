// Clients that send their bodies a byte at a time or read their answers not at all hold no
// worker: a new client is served while 128 of them are held open.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { randomBytes } from 'node:crypto';
import { backendWithUser, newClient, libraryQuery, toPseudoEmail } from './support/clients.mjs';

const NAME = 'Türelmes';
const PASSWORD = 'jelszo99';
let backend;
let settings;
let bucket;
let objectUrl;
let accessToken;
const held = [];

before(async () => {
  let client;
  ({ backend, client, settings, bucket } = await backendWithUser(NAME, PASSWORD));
  // Larger than what the socket buffers of a client that reads nothing take in.
  const up = await client.storage.from(bucket).upload('slow/large.bin', randomBytes(12 * 1024 * 1024));
  assert.equal(up.error, null, up.error?.message);
  objectUrl = new URL(client.storage.from(bucket).getPublicUrl('slow/large.bin').data.publicUrl);
  const { data } = await client.auth.getSession();
  accessToken = data.session.access_token;
});

after(async () => {
  for (const h of held) h.socket.destroy();
  await backend?.stop();
});

// A raw connection that has sent `head` and then drips one chunk of one byte every second.
function dripper(head) {
  const socket = net.connect(backend.port, '127.0.0.1');
  const h = { socket, answered: false, closed: false };
  socket.on('data', () => { h.answered = true; });
  socket.on('close', () => { h.closed = true; });
  socket.on('error', () => {});
  socket.write(head);
  const timer = setInterval(() => socket.write('1\r\n{\r\n'), 1000);
  socket.on('close', () => clearInterval(timer));
  h.stop = () => clearInterval(timer);
  return h;
}

// A raw connection that asks for the large object and then reads nothing.
function nonReader() {
  const socket = net.connect(backend.port, '127.0.0.1');
  const h = { socket, answered: false, closed: false };
  socket.on('close', () => { h.closed = true; });
  socket.on('error', () => {});
  socket.once('data', () => { h.answered = true; socket.pause(); });
  socket.write(`GET ${objectUrl.pathname} HTTP/1.1\r\nHost: x\r\n\r\n`);
  return h;
}

async function timed(what, run) {
  const started = performance.now();
  // Far past the bound, so a request stuck behind slow clients still ends the test.
  let timer;
  const gaveUp = new Promise((resolve) => { timer = setTimeout(() => resolve({ error: { message: 'no answer in 10 s' } }), 10_000); });
  const res = await Promise.race([run(), gaveUp]);
  clearTimeout(timer);
  const ms = performance.now() - started;
  assert.equal(res.error ?? null, null, `${what}: ${res.error?.message}`);
  return ms;
}

test('a new client signs in, queries, uploads and refreshes while 64 bodies drip and 64 readers stall', async (t) => {
  const email = toPseudoEmail(NAME, settings.PSEUDO_EMAIL_DOMAIN);
  // Hashing the password is most of a sign-in: its time on this machine right now is the baseline.
  const idleSignIn = await timed('idle sign-in', () => newClient(backend).auth.signInWithPassword({ email, password: PASSWORD }));

  const chunked = (line, extra = '') =>
    `${line}\r\nHost: x\r\napikey: ${backend.key}\r\n${extra}Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n`;
  const heads = [
    chunked('POST /auth/v1/signup HTTP/1.1'),
    chunked('POST /auth/v1/token?grant_type=password HTTP/1.1'),
    chunked('POST /auth/v1/token?grant_type=refresh_token HTTP/1.1'),
    chunked('POST /rest/v1/songs HTTP/1.1', `Authorization: Bearer ${accessToken}\r\n`),
  ];
  for (let i = 0; i < 64; i++) held.push(dripper(heads[i % heads.length]));
  const readers = [];
  for (let i = 0; i < 64; i++) readers.push(nonReader());
  held.push(...readers);
  // Every reader has its answer under way (or is queued for a worker that never frees), and
  // every dripper has begun its body.
  const deadline = Date.now() + 10_000;
  while (readers.some((r) => !r.answered) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
  await new Promise((r) => setTimeout(r, 1500));

  const client = newClient(backend);
  const signIn = await timed('sign-in', () => client.auth.signInWithPassword({ email, password: PASSWORD }));
  const query = await timed('library query', () => libraryQuery(client, NAME));
  const upload = await timed('upload', () => client.storage.from(bucket).upload(`slow/${Date.now()}.mp3`, randomBytes(200_000)));
  const refresh = await timed('refresh', () => client.auth.refreshSession());

  // A sign-in is mostly hashing on a thread below the others, so in a loaded run its time swings by
  // seconds from one to the next: its time is shown, not judged. That it was answered at all while
  // every dripper into sign-up and token still holds its connection (checked below) is what shows
  // it waited for none of them: the hashing workers would be theirs for the whole body timeout.
  t.diagnostic(`idle sign-in ${idleSignIn.toFixed(0)} ms; held: sign-in ${signIn.toFixed(0)}, query ${query.toFixed(0)}, upload ${upload.toFixed(0)}, refresh ${refresh.toFixed(0)} ms`);
  for (const [what, ms] of [['library query', query], ['upload', upload], ['refresh', refresh]]) {
    assert.ok(ms < 1000, `${what} took ${ms.toFixed(0)} ms`);
  }
  assert.equal(readers.filter((r) => !r.answered).length, 0, 'slow readers still waiting for their answer');
  // They were all still there, unanswered, throughout.
  const gone = held.filter((h) => h.closed).length;
  assert.equal(gone, 0, `${gone} slow clients were dropped`);
  assert.ok(held.filter((h) => !readers.includes(h)).every((h) => !h.answered), 'no dripping body was answered');
});
