// On-demand figures for the local backend, each against a baseline in the same run:
//  1. the library query for 10,000 rows through the client library, against the same query
//     through the sqlite3 command line on the service's own database (target: at most 2x);
//  2. the public read of a 20 MB object, against nginx serving the same bytes on loopback
//     (target: at least 0.8x nginx's throughput).
import { spawn, spawnSync } from 'node:child_process';
import { mkdtemp, rm, writeFile, chmod, mkdir } from 'node:fs/promises';
import { randomBytes } from 'node:crypto';
import http from 'node:http';
import net from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import { startBackend, buildSettings } from '../tests/support/start-backend.mjs';
import { newClient, signUp, libraryQuery } from '../tests/support/clients.mjs';

const ROWS = 10_000;
const QUERY_RUNS = 15;
const OBJECT_BYTES = 20 * 1024 * 1024;
const READ_RUNS = 15;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function time(fn) {
  const t0 = performance.now();
  await fn();
  return performance.now() - t0;
}

function freePort() {
  return new Promise((resolve) => {
    const srv = net.createServer().listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

// Reads a URL to the end, dropping the bytes; returns the byte count.
function drain(url) {
  return new Promise((resolve, reject) => {
    http.get(url, (res) => {
      let n = 0;
      res.on('data', (c) => { n += c.length; });
      res.on('end', () => resolve(n));
      res.on('error', reject);
    }).on('error', reject);
  });
}

async function startNginx(root) {
  const port = await freePort();
  const conf = path.join(root, 'nginx.conf');
  await writeFile(conf, `
daemon off;
worker_processes 1;
pid ${root}/nginx.pid;
error_log ${root}/error.log;
events { worker_connections 64; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  client_body_temp_path ${root}/body;
  proxy_temp_path ${root}/proxy;
  fastcgi_temp_path ${root}/fastcgi;
  uwsgi_temp_path ${root}/uwsgi;
  scgi_temp_path ${root}/scgi;
  types { audio/mpeg mp3; }
  server { listen 127.0.0.1:${port}; root ${root}/www; }
}
`);
  const child = spawn('nginx', ['-c', conf, '-p', root], { stdio: ['ignore', 'ignore', 'pipe'] });
  for (let i = 0; i < 100; i++) {
    const ok = await new Promise((resolve) => {
      const s = net.connect(port, '127.0.0.1', () => { s.destroy(); resolve(true); });
      s.on('error', () => resolve(false));
    });
    if (ok) return { url: `http://127.0.0.1:${port}`, stop: () => new Promise((r) => { child.once('exit', r); child.kill('SIGQUIT'); }) };
    await new Promise((r) => setTimeout(r, 50));
  }
  child.kill('SIGKILL');
  throw new Error('nginx did not start');
}

const { PSEUDO_EMAIL_DOMAIN, SONGS_BUCKET } = await buildSettings();
const backend = await startBackend();
const work = await mkdtemp(path.join(tmpdir(), 'tavro-bench-'));
let nginx;
try {
  const client = newClient(backend);
  const name = 'Mérő "bench"';
  await signUp(client, name, 'jelszo99', PSEUDO_EMAIL_DOMAIN);
  for (let start = 0; start < ROWS; start += 1000) {
    const batch = Array.from({ length: 1000 }, (_, i) => ({
      title: `Dal ${start + i}`,
      artist: 'Előadó',
      uploaded_by: name,
      file_url: `${backend.url}/storage/v1/object/public/${SONGS_BUCKET}/audio/${start + i}.mp3`,
      cover_url: '',
      is_private: (start + i) % 3 === 0,
    }));
    const { error } = await client.from('songs').insert(batch);
    if (error) throw new Error(error.message);
  }

  // 1. Library query, paged in ranges of 1,000 rows as the service caps one select.
  const wholeLibrary = async () => {
    const rows = [];
    for (let from = 0; ; from += 1000) {
      const page = await libraryQuery(client, name).range(from, from + 999);
      if (page.error) return page;
      rows.push(...page.data);
      if (page.data.length < 1000) return { data: rows, error: null };
    }
  };
  const first = await wholeLibrary();
  if (first.error || first.data.length !== ROWS) throw new Error(`library query returned ${first.data?.length}: ${first.error?.message}`);
  const viaService = [];
  for (let i = 0; i < QUERY_RUNS; i++) viaService.push(await time(wholeLibrary));
  const quoted = `'${name.replace(/'/g, "''")}'`;
  const sql = `SELECT id, title, artist, uploaded_by, file_url, cover_url, is_private, created_at FROM songs `
    + `WHERE (is_private = 0 OR uploaded_by = ${quoted}) AND (is_private = 0 OR uploaded_by = ${quoted}) ORDER BY created_at, id;`;
  const dbPath = path.join(backend.dataDir, 'backend.sqlite3');
  const viaCli = [];
  for (let i = 0; i < QUERY_RUNS; i++) {
    viaCli.push(await time(async () => {
      const run = spawnSync('sqlite3', ['-readonly', '-json', dbPath, sql], { maxBuffer: 64 * 1024 * 1024 });
      if (run.status !== 0) throw new Error(String(run.stderr));
    }));
  }
  const q = median(viaService) / median(viaCli);
  console.log(`library query, ${ROWS} rows: service ${median(viaService).toFixed(1)} ms, sqlite3 CLI ${median(viaCli).toFixed(1)} ms, ratio ${q.toFixed(2)} (target <= 2) ${q <= 2 ? 'OK' : 'MISSED'}`);

  // 2. Public read of a 20 MB object.
  const bytes = randomBytes(OBJECT_BYTES);
  bytes.set([0x49, 0x44, 0x33], 0);
  const objectPath = `audio/${Date.now()}_bench.mp3`;
  const up = await client.storage.from(SONGS_BUCKET).upload(objectPath, bytes);
  if (up.error) throw new Error(up.error.message);
  const publicUrl = client.storage.from(SONGS_BUCKET).getPublicUrl(objectPath).data.publicUrl;
  await chmod(work, 0o755);
  await mkdir(path.join(work, 'www'), { mode: 0o755 });
  await writeFile(path.join(work, 'www', 'bench.mp3'), bytes, { mode: 0o644 });
  nginx = await startNginx(work);
  const measure = async (url) => {
    if ((await drain(url)) !== OBJECT_BYTES) throw new Error(`short read from ${url}`);
    const runs = [];
    for (let i = 0; i < READ_RUNS; i++) runs.push(await time(() => drain(url)));
    return OBJECT_BYTES / (1024 * 1024) / (median(runs) / 1000);
  };
  const serviceMBs = await measure(publicUrl);
  const nginxMBs = await measure(`${nginx.url}/bench.mp3`);
  const r = serviceMBs / nginxMBs;
  console.log(`public read, 20 MB: service ${serviceMBs.toFixed(0)} MB/s, nginx ${nginxMBs.toFixed(0)} MB/s, ratio ${r.toFixed(2)} (target >= 0.8) ${r >= 0.8 ? 'OK' : 'MISSED'}`);
  await client.auth.stopAutoRefresh();
} finally {
  await nginx?.stop();
  await backend.stop();
  await rm(work, { recursive: true, force: true });
}
