// On-demand figures for the local backend, each against a baseline in the same run:
//  1. the library query for 10,000 rows through the client library, against the same query
//     through the sqlite3 command line on the service's own database (target: at most 2x);
//  2. the public read of a 20 MB object, against nginx serving the same bytes on loopback
//     (target: at least 0.8x nginx's throughput).
// The two sides run in pairs, their order swapped every other pair, so a change in the machine's
// load falls on both; each figure is the median of the per-pair ratios. Every answer is checked:
// the rows' count, the object's status and every byte (after its time is taken).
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
const READ_RUNS = 21;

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

// Reads a URL to the end; the status and the pieces as they came, joined by the caller.
function drain(url) {
  return new Promise((resolve, reject) => {
    http.get(url, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, chunks }));
      res.on('error', reject);
    }).on('error', reject);
  });
}

// Runs each side once per pair, the first side alternating; returns the per-pair ratios of
// a's time to b's and each side's times.
async function pairs(runs, a, b) {
  const ratios = [];
  const times = { a: [], b: [] };
  for (let i = 0; i < runs; i++) {
    let ta;
    let tb;
    if (i % 2 === 0) {
      ta = await a();
      tb = await b();
    } else {
      tb = await b();
      ta = await a();
    }
    times.a.push(ta);
    times.b.push(tb);
    ratios.push(ta / tb);
  }
  return { ratios, times };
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
  const quoted = `'${name.replace(/'/g, "''")}'`;
  const sql = `SELECT id, title, artist, uploaded_by, file_url, cover_url, is_private, created_at FROM songs `
    + `WHERE (is_private = 0 OR uploaded_by = ${quoted}) AND (is_private = 0 OR uploaded_by = ${quoted}) ORDER BY created_at, id;`;
  const dbPath = path.join(backend.dataDir, 'backend.sqlite3');
  const viaService = async () => {
    let rows;
    const t = await time(async () => { rows = await wholeLibrary(); });
    if (rows.error || rows.data.length !== ROWS) throw new Error(`library query returned ${rows.data?.length}: ${rows.error?.message}`);
    return t;
  };
  const viaCli = async () => {
    let run;
    const t = await time(async () => {
      run = spawnSync('sqlite3', ['-readonly', '-json', dbPath, sql], { maxBuffer: 64 * 1024 * 1024 });
    });
    if (run.status !== 0) throw new Error(String(run.stderr));
    const rows = JSON.parse(String(run.stdout)).length;
    if (rows !== ROWS) throw new Error(`sqlite3 returned ${rows} rows`);
    return t;
  };
  const query = await pairs(QUERY_RUNS, viaService, viaCli);
  const q = median(query.ratios);
  console.log(`library query, ${ROWS} rows: service ${median(query.times.a).toFixed(1)} ms, sqlite3 CLI ${median(query.times.b).toFixed(1)} ms; per-pair ratios ${query.ratios.map((x) => x.toFixed(2)).join(', ')}; median ${q.toFixed(2)} (target <= 2) ${q <= 2 ? 'OK' : 'MISSED'}`);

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
  const read = (url) => async () => {
    let answer;
    const t = await time(async () => { answer = await drain(url); });
    if (answer.status !== 200 || !Buffer.concat(answer.chunks).equals(bytes)) {
      throw new Error(`${url} answered ${answer.status} with other bytes`);
    }
    return t;
  };
  // One read of each first, so both start from the page cache and an open connection.
  await read(publicUrl)();
  await read(`${nginx.url}/bench.mp3`)();
  // Throughput ratio: nginx's time over the service's.
  const reads = await pairs(READ_RUNS, read(`${nginx.url}/bench.mp3`), read(publicUrl));
  const mbs = (ms) => OBJECT_BYTES / (1024 * 1024) / (ms / 1000);
  const r = median(reads.ratios);
  console.log(`public read, 20 MB: service ${mbs(median(reads.times.b)).toFixed(0)} MB/s, nginx ${mbs(median(reads.times.a)).toFixed(0)} MB/s; per-pair ratios ${reads.ratios.map((x) => x.toFixed(2)).join(', ')}; median ${r.toFixed(2)} (target >= 0.8) ${r >= 0.8 ? 'OK' : 'MISSED'}`);
  await client.auth.stopAutoRefresh();
} finally {
  await nginx?.stop();
  await backend.stop();
  await rm(work, { recursive: true, force: true });
}
