// On-demand figures for the local backend, each against a baseline in the same run:
//  1. the library query for 10,000 rows through the client library, in the pages of 1,000 rows
//     one select may answer, against the same paged statements through the sqlite3 command line
//     on the service's own database, in one run of it (target: at most 2x); the same rows in one
//     statement of 10,000 are printed beside it, which asks the database for less work;
//  2. the public read of a 20 MB object, against nginx serving the same bytes on loopback
//     (target: at least 0.8x nginx's throughput).
// The two sides run in pairs, their order swapped every other pair, so a change in the machine's
// load falls on both; each figure is the median of the per-pair ratios, printed with their least
// and greatest. Every answer is checked after its time is taken: the rows themselves on both
// sides of the query, the object's status and every byte.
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
const spread = (xs) => `median ${median(xs).toFixed(2)} (min ${Math.min(...xs).toFixed(2)}, max ${Math.max(...xs).toFixed(2)})`;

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
      if (page.data.length < 1000) return { data: rows, error: null, pages: from / 1000 + 1 };
    }
  };
  const first = await wholeLibrary();
  if (first.error || first.data.length !== ROWS) throw new Error(`library query returned ${first.data?.length}: ${first.error?.message}`);
  const expected = JSON.stringify(first.data);
  // What the service runs for each page (the row rule, then the query's filter), with the
  // values written in: the command line binds none.
  const quoted = `'${name.replace(/'/g, "''")}'`;
  const rowRule = `(is_private = 0 OR uploaded_by = ${quoted})`;
  const select = `SELECT id, title, artist, uploaded_by, file_url, cover_url, is_private, created_at FROM songs `
    + `WHERE ${rowRule} AND ((is_private = 0) OR (uploaded_by = ${quoted})) ORDER BY created_at ASC NULLS LAST, id`;
  const pagedSql = Array.from({ length: first.pages }, (_, i) => `${select} LIMIT 1000 OFFSET ${i * 1000};`).join('\n');
  const wholeSql = `${select};`;
  const dbPath = path.join(backend.dataDir, 'backend.sqlite3');
  const viaService = async () => {
    let rows;
    const t = await time(async () => { rows = await wholeLibrary(); });
    if (rows.error || JSON.stringify(rows.data) !== expected) throw new Error(`library query answered other rows: ${rows.error?.message}`);
    return t;
  };
  // The command line writes one JSON array per statement that found rows, each on lines of its own.
  const viaCli = (sql) => async () => {
    let run;
    const rows = [];
    const t = await time(async () => {
      run = spawnSync('sqlite3', ['-readonly', '-json', dbPath, sql], { maxBuffer: 64 * 1024 * 1024 });
      const out = String(run.stdout);
      for (let at = 0; at < out.length;) {
        const end = out.indexOf(']\n[', at);
        const stop = end < 0 ? out.length : end + 1;
        rows.push(...JSON.parse(out.slice(at, stop)));
        at = stop + 1;
      }
    });
    if (run.status !== 0) throw new Error(String(run.stderr));
    for (const row of rows) row.is_private = row.is_private === 1;
    if (JSON.stringify(rows) !== expected) throw new Error(`sqlite3 returned other rows (${rows.length})`);
    return t;
  };
  const query = await pairs(QUERY_RUNS, viaService, viaCli(pagedSql));
  const q = median(query.ratios);
  console.log(`library query, ${ROWS} rows in ${first.pages} pages: service ${median(query.times.a).toFixed(1)} ms, sqlite3 CLI on the same pages ${median(query.times.b).toFixed(1)} ms; per-pair ratios ${query.ratios.map((x) => x.toFixed(2)).join(', ')}; ${spread(query.ratios)} (target <= 2) ${q <= 2 ? 'OK' : 'MISSED'}`);
  const whole = await pairs(QUERY_RUNS, viaService, viaCli(wholeSql));
  console.log(`library query against one statement of ${ROWS} rows through the sqlite3 CLI (${median(whole.times.b).toFixed(1)} ms): per-pair ratios ${whole.ratios.map((x) => x.toFixed(2)).join(', ')}; ${spread(whole.ratios)} (no target: the database skips no rows)`);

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
  console.log(`public read, 20 MB: service ${mbs(median(reads.times.b)).toFixed(0)} MB/s, nginx ${mbs(median(reads.times.a)).toFixed(0)} MB/s; per-pair ratios ${reads.ratios.map((x) => x.toFixed(2)).join(', ')}; ${spread(reads.ratios)} (target >= 0.8) ${r >= 0.8 ? 'OK' : 'MISSED'}`);
  await client.auth.stopAutoRefresh();
} finally {
  await nginx?.stop();
  await backend.stop();
  await rm(work, { recursive: true, force: true });
}
