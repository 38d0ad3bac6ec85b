import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, rm, stat } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { startBackend, buildSettings } from './support/start-backend.mjs';
import { newClient, memoryStorage, signUp, libraryQuery, song, toPseudoEmail } from './support/clients.mjs';

test('a restart keeps accounts, sessions, rows and objects', async () => {
  const { PSEUDO_EMAIL_DOMAIN, SONGS_BUCKET } = await buildSettings();
  const dataDir = await mkdtemp(path.join(tmpdir(), 'tavro-restart-'));
  try {
    let backend = await startBackend({ dataDir });
    const storage = memoryStorage();
    let client = newClient(backend, storage);
    await signUp(client, 'Marad', 'jelszo99', PSEUDO_EMAIL_DOMAIN);
    assert.equal((await client.from('songs').insert(song('Marad', 'megmaradt', true))).error, null);
    const bytes = Buffer.from('ID3\x04\0 kitarto hang');
    assert.equal((await client.storage.from(SONGS_BUCKET).upload('audio/1_a_kitarto.mp3', bytes)).error, null);
    const secretMode = (await stat(path.join(dataDir, 'jwt-secret'))).mode & 0o777;
    assert.equal(secretMode, 0o600);
    await backend.stop();

    backend = await startBackend({ dataDir, port: backend.port });
    client = newClient(backend, storage); // the stored session, as after a program restart
    const { data: { session } } = await client.auth.getSession();
    assert.ok(session);
    const { data, error } = await libraryQuery(client, 'Marad');
    assert.equal(error, null);
    assert.deepEqual(data.map((r) => r.title), ['megmaradt']);
    const obj = await fetch(client.storage.from(SONGS_BUCKET).getPublicUrl('audio/1_a_kitarto.mp3').data.publicUrl);
    assert.deepEqual(Buffer.from(await obj.arrayBuffer()), bytes);
    const again = await newClient(backend).auth.signInWithPassword({ email: toPseudoEmail('marad', PSEUDO_EMAIL_DOMAIN), password: 'jelszo99' });
    assert.equal(again.error, null);
    const refreshed = await client.auth.refreshSession();
    assert.equal(refreshed.error, null);
    await client.auth.stopAutoRefresh();
    await backend.stop();
  } finally {
    await rm(dataDir, { recursive: true, force: true });
  }
});

test('an address stored in a form names no longer fold to still signs in after a restart', async () => {
  const { PSEUDO_EMAIL_DOMAIN } = await buildSettings();
  const dataDir = await mkdtemp(path.join(tmpdir(), 'tavro-restart-'));
  let backend;
  try {
    backend = await startBackend({ dataDir });
    const { user } = await signUp(newClient(backend), 'Éva', 'jelszo99', PSEUDO_EMAIL_DOMAIN);
    await backend.stop();
    // As an older service stored a decomposed name: the address in the form it was typed.
    const legacy = `e\u0301va@${PSEUDO_EMAIL_DOMAIN}`;
    const sql = spawnSync('sqlite3', [path.join(dataDir, 'backend.sqlite3'),
      `UPDATE users SET email = '${legacy}' WHERE id = '${user.id}'`], { encoding: 'utf8' });
    assert.equal(sql.status, 0, sql.stderr);

    backend = await startBackend({ dataDir, port: backend.port });
    for (const typed of ['Éva', 'E\u0301va']) {
      const { data, error } = await newClient(backend).auth.signInWithPassword({
        email: toPseudoEmail(typed, PSEUDO_EMAIL_DOMAIN), password: 'jelszo99' });
      assert.equal(error, null, typed);
      assert.equal(data.user.id, user.id, typed);
    }
  } finally {
    await backend?.stop();
    await rm(dataDir, { recursive: true, force: true });
  }
});
