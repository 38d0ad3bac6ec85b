// Clients for the load benchmark. Imported by it for its own requests, and run as a worker
// thread for a share of a phase's clients, so the clients' side is spread over several cores
// and does not become what the figures measure.
import http from 'node:http';
import { isMainThread, parentPort, workerData } from 'node:worker_threads';
import { performance } from 'node:perf_hooks';
import { randomBytes } from 'node:crypto';
import { readFileSync } from 'node:fs';

// One client: one kept-alive connection, one request at a time.
export const newAgent = () => new http.Agent({ keepAlive: true, maxSockets: 1 });

export function request(service, agent, method, path, headers = {}, body) {
  return new Promise((resolve, reject) => {
    const req = http.request(`${service.url}${path}`, { method, agent, headers: { apikey: service.key, ...headers } }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, body: Buffer.concat(chunks) }));
      res.on('error', reject);
    });
    req.on('error', reject);
    if (body) req.end(body); else req.end();
  });
}

export const jsonHeaders = (token) => ({ 'Content-Type': 'application/json', ...(token ? { Authorization: `Bearer ${token}` } : {}) });
// The library query as the page runs it: pages of the 1,000 rows one select may answer.
export const PAGE_ROWS = 1000;
export const libraryPath = (name, page) =>
  `/rest/v1/songs?${new URLSearchParams({ select: '*', or: `(is_private.eq.false,uploaded_by.eq."${name}")`, order: 'created_at.asc', offset: String(page * PAGE_ROWS), limit: String(PAGE_ROWS) })}`;
export const songRow = (service, by, n, isPrivate) => ({
  title: `Dal ${n}`, artist: 'Előadó', uploaded_by: by, cover_url: '', is_private: isPrivate,
  file_url: `${service.url}/storage/v1/object/public/${service.bucket}/audio/${n}.mp3`,
});
export const signIn = (service, agent, email, password) =>
  request(service, agent, 'POST', '/auth/v1/token?grant_type=password', jsonHeaders(), JSON.stringify({ email, password }));

// This thread's time on a processor and waiting for one, in seconds: a client thread that
// waits long for a processor adds that wait to every latency it measures.
const schedSeconds = () => {
  const [run, wait] = readFileSync('/proc/thread-self/schedstat', 'utf8').split(' ').map(Number);
  return { run: run / 1e9, wait: wait / 1e9 };
};

// Runs a share of a phase's clients; every answer is checked, wrong ones counted by kind.
// paceMs 0: each client starts its next operation as soon as the last one ends (a closed loop).
// Otherwise each starts one every paceMs on its own schedule, at once when it is behind it. A
// query's time runs from its own start: a client kept late by its own sign-in's queue would
// otherwise charge the queries for the hashing it waited on.
async function runShare({ service, kind, clients, first, ms, queryUsers, signInUsers, uploaders, password, paceMs = 0, started }) {
  const errors = {};
  const fail = (what) => { errors[what] = (errors[what] ?? 0) + 1; };
  const latencies = [];
  let signIns = 0;
  const upload = randomBytes(64 * 1024);
  upload.set([0x49, 0x44, 0x33], 0);
  let uploads = 0;
  for (const u of queryUsers) u.expected = u.expected.map((page) => Buffer.from(page));

  // One query: every page of the library, each compared byte for byte with the rows expected.
  const query = async (agent, u) => {
    const t0 = performance.now();
    try {
      for (let page = 0; page < u.expected.length; page++) {
        const res = await request(service, agent, 'GET', libraryPath(u.name, page), { Authorization: `Bearer ${u.token}` });
        if (res.status !== 200 || !res.body.equals(u.expected[page])) fail(`query answered ${res.status}`);
      }
    } catch (e) { fail(`query: ${e.code ?? e.message}`); }
    latencies.push(performance.now() - t0);
  };
  const signInOnce = async (agent, u) => {
    try {
      const res = await signIn(service, agent, u.email, password);
      if (res.status !== 200 || !JSON.parse(res.body).access_token) fail(`sign-in answered ${res.status}`);
      signIns++;
    } catch (e) { fail(`sign-in: ${e.code ?? e.message}`); }
  };
  const uploadOnce = async (agent, u, client) => {
    try {
      const path = `audio/${Date.now()}_${client}_${uploads++}_bench.mp3`;
      const up = await request(service, agent, 'POST', `/storage/v1/object/${service.bucket}/${path}`,
        { Authorization: `Bearer ${u.token}`, 'Content-Type': 'audio/mpeg' }, upload);
      if (up.status !== 200) { fail(`upload answered ${up.status}`); return; }
      const ins = await request(service, agent, 'POST', '/rest/v1/songs', jsonHeaders(u.token),
        JSON.stringify(songRow(service, u.name, path, true)));
      if (ins.status !== 201) fail(`insert answered ${ins.status}`);
    } catch (e) { fail(`upload: ${e.code ?? e.message}`); }
  };

  // Each client first opens its connection with one query that is not measured: those first
  // requests are the phase's start (connections set up, a new thread's code not yet compiled),
  // not the load it measures; their times are returned apart. The phase's threads then start
  // together.
  const agents = Array.from({ length: clients }, () => newAgent());
  let firstQueries = [];
  if (kind !== 'signin') {
    await Promise.all(agents.map((agent, k) => query(agent, queryUsers[(first + k) % queryUsers.length])));
    firstQueries = latencies.splice(0);
  }
  if (started) {
    const count = new Int32Array(started.count);
    Atomics.add(count, 0, 1);
    Atomics.notify(count, 0);
    for (let seen = Atomics.load(count, 0); seen < started.threads; seen = Atomics.load(count, 0)) Atomics.wait(count, 0, seen);
  }
  const loopBefore = performance.eventLoopUtilization();
  const schedBefore = schedSeconds();
  const stopAt = performance.now() + ms;
  await Promise.all(Array.from({ length: clients }, async (_, k) => {
    const i = first + k;
    const agent = agents[k];
    let due = performance.now() + Math.random() * paceMs;
    while (performance.now() < stopAt) {
      if (paceMs) {
        const wait = due - performance.now();
        if (wait > 0) await new Promise((r) => setTimeout(r, wait));
        if (performance.now() >= stopAt) break;
      }
      due += paceMs;
      if (kind === 'query') await query(agent, queryUsers[i % queryUsers.length]);
      else if (kind === 'signin') await signInOnce(agent, signInUsers[i % signInUsers.length]);
      else {
        const r = Math.random();
        if (r < 0.1) await signInOnce(agent, signInUsers[i % signInUsers.length]);
        else if (r < 0.8) await query(agent, queryUsers[i % queryUsers.length]);
        else await uploadOnce(agent, uploaders[i % uploaders.length], i);
      }
    }
    agent.destroy();
  }));
  const busy = performance.eventLoopUtilization(loopBefore).utilization;
  const schedAfter = schedSeconds();
  const sched = { run: schedAfter.run - schedBefore.run, wait: schedAfter.wait - schedBefore.wait };
  return { latencies, firstQueries, errors, signIns, busy, sched };
}

if (!isMainThread) parentPort.postMessage(await runShare(workerData));
