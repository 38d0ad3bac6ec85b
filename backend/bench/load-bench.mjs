// On-demand figures for the local backend under load, each a ratio of two sides measured in
// the same run, the sides interleaved in rounds and the median of the per-round ratios printed:
//  1. 200 clients on the mixed workload (10% sign-in, 70% library query of 1,200 rows in pages
//     of 1,000 as the page reads them, 20% 64 KiB upload plus insert), each starting one
//     operation a second: no errors; query p99 within 10x that of one client alone (the same
//     with no pause between operations is printed beside it);
//  2. query throughput of 50 clients at least 3x that of one client;
//  3. one client querying while 64 clients sign in: p99 within 3x its p99 alone;
//  4. with 1,000 idle or one-byte-dripping connections held open, a new client's p99 within 2x
//     its p99 without them; resident memory under a header flood under 2x the idle figure;
//  5. a sign-in for an unknown name takes as long as one with a wrong password (about 1x);
//  6. a good sign-in while other programs keep every core busy, against one alone (printed).
// Every answer is checked: status, and for queries the exact bytes of the expected rows. The
// clients run in worker threads (load-clients.mjs), a phase's clients spread over them; each
// phase says how busy the busiest of those threads was, since a client thread that is always
// busy adds its own queue to every latency it measures, and the mixed phases say how long the
// client threads and the service's threads of each kind waited for a processor beside the time
// they ran. In each round the sides swap order every other round; each figure is the median of
// the per-round ratios, printed with their least and greatest. A percentile is the nearest-rank
// one.
import http from 'node:http';
import net from 'node:net';
import { Worker } from 'node:worker_threads';
import { spawn } from 'node:child_process';
import { availableParallelism } from 'node:os';
import { readFile, readdir } from 'node:fs/promises';
import { performance } from 'node:perf_hooks';
import { startBackend, buildSettings } from '../tests/support/start-backend.mjs';
import { toPseudoEmail } from '../tests/support/clients.mjs';
import { newAgent, request as rawRequest, jsonHeaders, libraryPath, PAGE_ROWS, songRow, signIn as rawSignIn } from './load-clients.mjs';

const ROUNDS = 5;
const PUBLIC_ROWS = 1150;
const OWN_ROWS = 50;
const ACCOUNTS = 20;
const PASSWORD = 'jelszo99';
// Enough client threads that none is always busy under 200 clients, fewer than the cores.
const THREADS = Math.max(2, Math.min(6, availableParallelism() - 2));

const { PSEUDO_EMAIL_DOMAIN: domain, SONGS_BUCKET: bucket } = await buildSettings();
const backend = await startBackend();
const service = { url: backend.url, key: backend.key, bucket };
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const percentile = (xs, p) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.max(0, Math.ceil((p / 100) * s.length) - 1)];
};
const request = (...args) => rawRequest(service, ...args);
const json = (o) => JSON.stringify(o);
const row = (by, n, isPrivate) => songRow(service, by, n, isPrivate);

async function signUp(agent, name) {
  const res = await request(agent, 'POST', '/auth/v1/signup', jsonHeaders(), json({ email: toPseudoEmail(name, domain), password: PASSWORD, data: { username: name } }));
  if (res.status !== 200) throw new Error(`sign-up ${name}: ${res.status} ${res.body}`);
  return JSON.parse(res.body).access_token;
}
const signIn = (agent, name, password = PASSWORD) => rawSignIn(service, agent, toPseudoEmail(name, domain), password);

// --- Data: query accounts see ~1,200 rows each; uploaders' rows are their own private ones.
const setupAgent = newAgent();
const queryUsers = [];
const signInUsers = [];
const uploaders = [];
for (let i = 0; i < ACCOUNTS; i++) {
  queryUsers.push({ name: `olvaso${i}`, token: await signUp(setupAgent, `olvaso${i}`) });
  signInUsers.push({ name: `belepo${i}` });
  await signUp(setupAgent, `belepo${i}`);
  uploaders.push({ name: `feltolto${i}`, token: await signUp(setupAgent, `feltolto${i}`) });
}
for (let start = 0; start < PUBLIC_ROWS; start += 500) {
  const batch = Array.from({ length: Math.min(500, PUBLIC_ROWS - start) }, (_, i) => row(queryUsers[0].name, start + i, false));
  const res = await request(setupAgent, 'POST', '/rest/v1/songs', jsonHeaders(queryUsers[0].token), json(batch));
  if (res.status !== 201) throw new Error(`insert: ${res.status} ${res.body}`);
}
for (const u of queryUsers) {
  const batch = Array.from({ length: OWN_ROWS }, (_, i) => row(u.name, `${u.name}-${i}`, true));
  const res = await request(setupAgent, 'POST', '/rest/v1/songs', jsonHeaders(u.token), json(batch));
  if (res.status !== 201) throw new Error(`insert: ${res.status} ${res.body}`);
}
for (const u of queryUsers) {
  u.expected = [];
  let rows = 0;
  for (let page = 0; page * PAGE_ROWS <= PUBLIC_ROWS + OWN_ROWS; page++) {
    const res = await request(setupAgent, 'GET', libraryPath(u.name, page), { Authorization: `Bearer ${u.token}` });
    if (res.status !== 200) throw new Error(`library of ${u.name}: ${res.status} ${res.body}`);
    rows += JSON.parse(res.body).length;
    u.expected.push(res.body);
  }
  if (rows !== PUBLIC_ROWS + OWN_ROWS) throw new Error(`library of ${u.name}: ${rows} rows`);
}

// --- Phases: clients spread over worker threads; every answer checked there.
let errors = 0;
const failures = new Map();
function fail(what, n = 1) {
  errors += n;
  failures.set(what, (failures.get(what) ?? 0) + n);
}
async function phase(kind, clients, ms, paceMs = 0) {
  const threads = Math.min(THREADS, clients);
  const started = { count: new SharedArrayBuffer(4), threads };
  const shares = await Promise.all(Array.from({ length: threads }, (_, t) => {
    const first = Math.floor((t * clients) / threads);
    const count = Math.floor(((t + 1) * clients) / threads) - first;
    return new Promise((resolve, reject) => {
      const worker = new Worker(new URL('./load-clients.mjs', import.meta.url), {
        workerData: {
          service, kind, clients: count, first, ms, paceMs, password: PASSWORD, started,
          queryUsers: queryUsers.map((u) => ({ name: u.name, token: u.token, expected: u.expected.map((p) => new Uint8Array(p)) })),
          signInUsers: signInUsers.map((u) => ({ email: toPseudoEmail(u.name, domain) })),
          uploaders: uploaders.map((u) => ({ name: u.name, token: u.token })),
        },
      });
      worker.once('message', resolve);
      worker.once('error', reject);
    });
  }));
  const latencies = shares.flatMap((s) => s.latencies);
  const firstQueries = shares.flatMap((s) => s.firstQueries);
  for (const s of shares) for (const [what, n] of Object.entries(s.errors)) fail(what, n);
  const busiest = Math.max(...shares.map((s) => s.busy));
  const sched = shares.reduce((sum, s) => ({ run: sum.run + s.sched.run, wait: sum.wait + s.sched.wait }), { run: 0, wait: 0 });
  return { latencies, firstQueries, busiest, sched, signIns: shares.reduce((n, s) => n + s.signIns, 0) };
}
const queriesOnly = async (clients, ms) => (await phase('query', clients, ms)).latencies;
const busy = (p) => `busiest client thread ${(100 * p.busiest).toFixed(0)}% busy`;

const spread = (xs) => `median ${median(xs).toFixed(2)} (min ${Math.min(...xs).toFixed(2)}, max ${Math.max(...xs).toFixed(2)})`;
function report(label, ratios, target, ok) {
  console.log(`${label}: per-round ${ratios.map((r) => r.toFixed(2)).join(', ')}; ${spread(ratios)} (target ${target}) ${ok(median(ratios)) ? 'OK' : 'MISSED'}`);
}
// Runs two sides of a round, swapping their order every other round.
async function inTurn(round, first, second) {
  if (round % 2 === 0) {
    const a = await first();
    return [a, await second()];
  }
  const b = await second();
  return [await first(), b];
}
// Each kind of the service's threads (by name; the main thread runs an I/O loop too): time on a
// processor and waiting for one, in seconds.
const threadTimes = async () => {
  const kinds = {};
  for (const task of await readdir(`/proc/${backend.pid}/task`)) {
    try {
      const name = (await readFile(`/proc/${backend.pid}/task/${task}/comm`, 'utf8')).trim();
      const [run, wait] = (await readFile(`/proc/${backend.pid}/task/${task}/schedstat`, 'utf8')).split(' ').map(Number);
      const kind = Number(task) === backend.pid ? 'main' : name;
      kinds[kind] = kinds[kind] ?? { run: 0, wait: 0 };
      kinds[kind].run += run / 1e9;
      kinds[kind].wait += wait / 1e9;
    } catch {
      // A thread that ended meanwhile.
    }
  }
  return kinds;
};
const timesSince = (before, after) => Object.entries(after)
  .map(([kind, t]) => `${kind} ${(t.run - (before[kind]?.run ?? 0)).toFixed(1)}/${(t.wait - (before[kind]?.wait ?? 0)).toFixed(1)}`)
  .join(', ');
// Processor time the service used, in seconds, so each phase can say how many cores it had.
const cpuSeconds = async () => {
  const fields = (await readFile(`/proc/${backend.pid}/stat`, 'utf8')).split(') ')[1].split(' ');
  return (Number(fields[11]) + Number(fields[12])) / 100;
};
const rss = async () => Number((await readFile(`/proc/${backend.pid}/status`, 'utf8')).match(/VmRSS:\s+(\d+)/)[1]) / 1024;

try {
  // 1. Mixed workload: one client alone against 200 clients. The target holds for 200 clients
  // that each start an operation a second (far more than a person at the page does): with no
  // pause at all, 140 queries are always waiting and their p99 measures how many cores the
  // machine lends the service rather than how it holds its clients; that figure is printed too.
  {
    const ratios = [];
    const saturated = [];
    const before = errors;
    const line = (c) => `p99 ${percentile(c.p.latencies, 99).toFixed(1)} ms (${c.p.latencies.length} queries, median ${median(c.p.latencies).toFixed(0)} ms, max ${Math.max(...c.p.latencies).toFixed(0)} ms, ${c.p.signIns} sign-ins; the service used ${c.cores.toFixed(1)} cores, ${busy(c.p)})`
      + `\n      their first queries, unmeasured: p99 ${percentile(c.p.firstQueries, 99).toFixed(0)} ms; seconds run/waiting for a processor: client threads ${c.p.sched.run.toFixed(1)}/${c.p.sched.wait.toFixed(1)}; service ${c.threads}`;
    const crowdOf = async (paceMs) => {
      const cpu0 = await cpuSeconds();
      const threads0 = await threadTimes();
      const t0 = performance.now();
      const p = await phase('mixed', 200, 10_000, paceMs);
      const seconds = (performance.now() - t0) / 1000;
      return { p, cores: ((await cpuSeconds()) - cpu0) / seconds, threads: timesSince(threads0, await threadTimes()) };
    };
    for (let r = 0; r < ROUNDS; r++) {
      const [alone, [paced, closed]] = await inTurn(r, async () => (await phase('mixed', 1, 10_000)).latencies,
        async () => [await crowdOf(1000), await crowdOf(0)]);
      ratios.push(percentile(paced.p.latencies, 99) / percentile(alone, 99));
      saturated.push(percentile(closed.p.latencies, 99) / percentile(alone, 99));
      console.log(`  mixed round ${r + 1} (load ${(await readFile('/proc/loadavg', 'utf8')).split(' ')[0]}): 1 client query p99 ${percentile(alone, 99).toFixed(1)} ms (${alone.length} queries)`);
      console.log(`    200 clients, one operation a second each: ${line(paced)}`);
      console.log(`    200 clients, no pause: ${line(closed)}`);
    }
    console.log(`mixed workload, 200 clients for ${ROUNDS * 20} s: ${errors - before} errors (target 0) ${errors === before ? 'OK' : 'MISSED'}`);
    report('mixed workload, query p99 of 200 clients at one operation a second / 1 client', ratios, '<= 10', (x) => x <= 10);
    console.log(`mixed workload, query p99 of 200 clients with no pause / 1 client: per-round ${saturated.map((x) => x.toFixed(2)).join(', ')}; ${spread(saturated)} (no target: saturation)`);
  }
  // 2. Query throughput: 50 clients against one.
  {
    const ratios = [];
    for (let r = 0; r < ROUNDS; r++) {
      const [one, [fiftyPhase, cores]] = await inTurn(r, async () => (await queriesOnly(1, 3000)).length / 3, async () => {
        const cpu0 = await cpuSeconds();
        const t0 = performance.now();
        const p = await phase('query', 50, 3000);
        return [p, ((await cpuSeconds()) - cpu0) / ((performance.now() - t0) / 1000)];
      });
      const fifty = fiftyPhase.latencies.length / 3;
      ratios.push(fifty / one);
      console.log(`  throughput round ${r + 1}: 1 client ${one.toFixed(0)}/s, 50 clients ${fifty.toFixed(0)}/s (the service used ${cores.toFixed(1)} cores, ${busy(fiftyPhase)})`);
    }
    report('query throughput, 50 clients / 1 client', ratios, '>= 3', (x) => x >= 3);
  }
  // 3. One querying client alone, and while 64 clients sign in.
  {
    const ratios = [];
    for (let r = 0; r < ROUNDS; r++) {
      const [idle, [flood, busy]] = await inTurn(r, () => queriesOnly(1, 3000), () => Promise.all([
        phase('signin', 64, 3600),
        sleep(300).then(() => queriesOnly(1, 3000)),
      ]));
      ratios.push(percentile(busy, 99) / percentile(idle, 99));
      console.log(`  sign-in flood round ${r + 1}: query p99 idle ${percentile(idle, 99).toFixed(1)} ms, during 64 sign-in clients ${percentile(busy, 99).toFixed(1)} ms (${(busy.length / 3).toFixed(0)} queries/s, ${flood.signIns} sign-ins)`);
    }
    report('sign-in flood, querying client p99 with / without', ratios, '<= 3', (x) => x <= 3);
  }
  // 4. A new client while 1,000 idle or dripping connections are held; memory under a header flood.
  {
    const probe = async (n) => {
      const times = [];
      const u = queryUsers[0];
      for (let i = 0; i < n; i++) {
        const agent = new http.Agent({ keepAlive: false });
        const t0 = performance.now();
        try {
          const res = await request(agent, 'GET', '/rest/v1/songs?select=id&id=eq.1', { Authorization: `Bearer ${u.token}` });
          if (res.status !== 200 || res.body.toString() !== '[{"id":1}]') fail(`probe answered ${res.status}`);
        } catch (e) { fail(`probe: ${e.code ?? e.message}`); }
        times.push(performance.now() - t0);
      }
      return times;
    };
    const hold = async () => {
      const sockets = [];
      let dripping = true;
      for (let i = 0; i < 1000; i++) {
        const s = net.connect(backend.port, '127.0.0.1');
        s.on('error', () => {});
        sockets.push(s);
      }
      await Promise.all(sockets.map((s) => new Promise((r) => { if (s.connecting) s.once('connect', r); else r(); })));
      // Half send nothing at all; half send their head one byte a second.
      const drip = async () => {
        const head = 'GET /rest/v1/songs HTTP/1.1\r\nHost: x\r\n';
        for (let i = 0; dripping; i++) {
          for (let k = 1; k < sockets.length; k += 2) if (!sockets[k].destroyed) sockets[k].write(head[i % head.length]);
          await sleep(1000);
        }
      };
      const dripper = drip();
      return { sockets, stop: async () => { dripping = false; await dripper; for (const s of sockets) s.destroy(); } };
    };
    const ratios = [];
    const before = errors;
    for (let r = 0; r < ROUNDS; r++) {
      let open = 0;
      const [without, withThem] = await inTurn(r, () => probe(100), async () => {
        const held = await hold();
        await sleep(200);
        open = held.sockets.filter((s) => !s.destroyed).length;
        const times = await probe(100);
        await held.stop();
        return times;
      });
      ratios.push(percentile(withThem, 99) / percentile(without, 99));
      console.log(`  held connections round ${r + 1}: new client p99 without ${percentile(without, 99).toFixed(2)} ms, with ${open} held ${percentile(withThem, 99).toFixed(2)} ms`);
    }
    console.log(`held connections: ${errors - before} probe errors (target 0) ${errors === before ? 'OK' : 'MISSED'}`);
    report('held connections, new client p99 with / without 1,000 held', ratios, '<= 2', (x) => x <= 2);

    await sleep(500);
    const memRatios = [];
    for (let r = 0; r < ROUNDS; r++) {
      const idle = await rss();
      let flooding = true;
      let refused = 0;
      const line = `X-Flood: ${'f'.repeat(8 * 1024 - 12)}\r\n`;
      const flooder = async () => {
        while (flooding) {
          await new Promise((resolve) => {
            const s = net.connect(backend.port, '127.0.0.1', () => {
              s.write('GET /rest/v1/songs HTTP/1.1\r\nHost: x\r\n');
              const pump = () => { while (flooding && !s.destroyed && s.write(line)); };
              s.on('drain', pump);
              pump();
            });
            let got = '';
            s.on('data', (d) => { got += d; if (got.includes(' 431 ')) { refused++; s.destroy(); } });
            s.on('error', () => {});
            s.on('close', resolve);
            setTimeout(() => s.destroy(), 2000);
          });
        }
      };
      const flooders = Array.from({ length: 8 }, flooder);
      let peak = idle;
      const until = performance.now() + 5000;
      while (performance.now() < until) { peak = Math.max(peak, await rss()); await sleep(100); }
      flooding = false;
      await Promise.all(flooders);
      memRatios.push(peak / idle);
      console.log(`  header flood round ${r + 1}: resident idle ${idle.toFixed(1)} MiB, peak under 8 flooding connections ${peak.toFixed(1)} MiB (${refused} heads refused with 431)`);
    }
    report('header flood, peak resident memory / idle', memRatios, '< 2', (x) => x < 2);
  }
  // 5. Unknown name against wrong password, interleaved one by one.
  {
    const agent = newAgent();
    const ratios = [];
    for (let r = 0; r < 9; r++) {
      // One failure per name, so no account reaches its delay.
      let a;
      let b;
      const [unknown, wrong] = await inTurn(r, async () => {
        const t0 = performance.now();
        a = await signIn(agent, `senki-${r}`);
        return performance.now() - t0;
      }, async () => {
        const t0 = performance.now();
        b = await signIn(agent, signInUsers[r].name, 'rossz-jelszo');
        return performance.now() - t0;
      });
      if (a.status !== 400 || b.status !== 400) fail(`refused sign-in answered ${a.status}/${b.status}`);
      ratios.push(unknown / wrong);
    }
    agent.destroy();
    console.log(`sign-in refusal time, unknown name / wrong password: ${spread(ratios)} (target about 1) ${Math.abs(median(ratios) - 1) < 0.25 ? 'OK' : 'MISSED'}`);
  }
  // 6. A good sign-in alone, and while other programs keep every core busy.
  {
    const agent = newAgent();
    const ratios = [];
    const hogs = 2 * availableParallelism();
    for (let r = 0; r < 5; r++) {
      const name = signInUsers[r % signInUsers.length].name;
      let t0 = performance.now();
      const a = await signIn(agent, name);
      const idle = performance.now() - t0;
      const loops = Array.from({ length: hogs }, () => spawn(process.execPath, ['-e', 'for (;;) {}'], { stdio: 'ignore' }));
      await sleep(300);
      t0 = performance.now();
      const b = await signIn(agent, name);
      const loaded = performance.now() - t0;
      for (const loop of loops) loop.kill('SIGKILL');
      await sleep(300);
      if (a.status !== 200 || b.status !== 200) fail(`good sign-in answered ${a.status}/${b.status}`);
      ratios.push(loaded / idle);
      console.log(`  busy machine round ${r + 1}: sign-in ${idle.toFixed(0)} ms alone, ${loaded.toFixed(0)} ms beside ${hogs} busy programs`);
    }
    agent.destroy();
    // No target: the figure shows that hashing yields to other programs without starving.
    console.log(`sign-in on a machine busy with other programs / alone: ${spread(ratios)}`);
  }
  if (failures.size) console.log('errors by kind:', Object.fromEntries(failures));
} finally {
  setupAgent.destroy();
  await backend.stop();
}
