// The service answers only this user's programs, and of web pages only the program's own
// (plus origins given at start): a page of another origin can neither read nor act.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { execFile } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { startBackend, buildSettings } from './support/start-backend.mjs';
import { newClient, signUp, toPseudoEmail } from './support/clients.mjs';

const CHROMIUM = process.env.TAVRO_CHROMIUM ?? '/usr/bin/chromium';

// A blank page on a loopback port of its own: its origin is what a browser sends.
async function blankSite() {
  const server = http.createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    res.end('<!doctype html><title>x</title>');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    stop: () => new Promise((resolve) => { server.closeAllConnections(); server.close(resolve); }),
  };
}

let backend, domain, foreign, allowed, context, profile;
before(async () => {
  foreign = await blankSite();
  allowed = await blankSite();
  backend = await startBackend({ allowOrigins: [allowed.origin] });
  domain = (await buildSettings()).PSEUDO_EMAIL_DOMAIN;
  profile = await mkdtemp(path.join(tmpdir(), 'tavro-callers-'));
  context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run'],
  });
});
after(async () => {
  await context?.close();
  if (profile) await rm(profile, { recursive: true, force: true });
  await backend?.stop();
  await foreign?.stop();
  await allowed?.stop();
});

async function pageAt(origin) {
  const page = await context.newPage();
  await page.goto(`${origin}/`);
  return page;
}

const signIn = (name, password) =>
  newClient(backend).auth.signInWithPassword({ email: toPseudoEmail(name, domain), password });

// In the page: sign-in requests as the client library sends them (CORS, the key in a header),
// and as a page may send them blind (no-cors, the key in the query). Gives what the page could
// read of each.
function signInFromPage(page, attempts) {
  return page.evaluate(async ({ url, key, attempts }) => {
    const out = [];
    for (const { email, password, blind } of attempts) {
      const body = JSON.stringify({ email, password });
      try {
        const res = blind
          ? await fetch(`${url}/auth/v1/token?grant_type=password&apikey=${key}`,
            { method: 'POST', mode: 'no-cors', headers: { 'Content-Type': 'text/plain' }, body })
          : await fetch(`${url}/auth/v1/token?grant_type=password`,
            { method: 'POST', headers: { apikey: key, 'Content-Type': 'application/json' }, body });
        out.push({ status: res.status, type: res.type, body: res.type === 'opaque' ? null : await res.json() });
      } catch (error) {
        out.push({ failed: String(error) });
      }
    }
    return out;
  }, { url: backend.url, key: backend.key, attempts });
}

test('a page of another loopback origin can neither read sign-in nor lock anyone out', async () => {
  await signUp(newClient(backend), 'Valódi', 'jelszo99', domain);
  const page = await pageAt(foreign.origin);
  const attempts = [];
  for (let i = 0; i < 40; i++) attempts.push({ email: toPseudoEmail(`kitalalt-${i}`, domain), password: 'jelszo99', blind: true });
  for (let i = 0; i < 15; i++) attempts.push({ email: toPseudoEmail('valódi', domain), password: `rossz-${i}`, blind: true });
  for (let i = 0; i < 3; i++) attempts.push({ email: toPseudoEmail('valódi', domain), password: 'jelszo99', blind: false });
  const seen = await signInFromPage(page, attempts);
  await page.close();
  // The library's requests fail in the page: no answer it may read, not even a session.
  for (const s of seen.filter((_, i) => !attempts[i].blind)) assert.ok(s.failed, JSON.stringify(s));
  // None of the blind ones reached sign-in: the right password works at once.
  const { data, error } = await signIn('valódi', 'jelszo99');
  assert.equal(error, null);
  assert.ok(data.session?.access_token);
});

test('the answers grant CORS only to allowed origins, and refuse the others', async () => {
  const target = `${backend.url}/auth/v1/token?grant_type=password`;
  const cases = [
    { origin: 'tavro://localhost', status: 400, grant: 'tavro://localhost' },
    { origin: allowed.origin, status: 400, grant: allowed.origin },
    { origin: null, status: 400, grant: null },
    { origin: foreign.origin, status: 403, grant: null },
    { origin: 'null', status: 403, grant: null },
    { origin: 'tavro://localhost.evil', status: 403, grant: null },
    { origin: 'http://localhost:1420', status: 403, grant: null }, // a development build's only
  ];
  for (const { origin, status, grant } of cases) {
    const headers = { apikey: backend.key, 'Content-Type': 'application/json', ...(origin ? { Origin: origin } : {}) };
    const res = await fetch(target, { method: 'POST', headers, body: JSON.stringify({ email: 'x@y.z', password: 'abcdef' }) });
    await res.arrayBuffer();
    assert.equal(res.status, status, `${origin}`);
    assert.equal(res.headers.get('access-control-allow-origin'), grant, `${origin}`);
    assert.match(res.headers.get('vary') ?? '', /origin/i, `${origin}`);
    const preflight = await fetch(target, {
      method: 'OPTIONS',
      headers: { ...(origin ? { Origin: origin } : {}), 'Access-Control-Request-Method': 'POST' },
    });
    await preflight.arrayBuffer();
    assert.equal(preflight.status, status === 403 ? 403 : 204, `preflight from ${origin}`);
    assert.equal(preflight.headers.get('access-control-allow-origin'), grant, `preflight from ${origin}`);
  }
  // Two Origin headers are no browser's; neither is believed.
  const twice = await new Promise((resolve, reject) => {
    const req = http.request(target, { method: 'OPTIONS', headers: [['Origin', 'tavro://localhost'], ['Origin', foreign.origin]] });
    req.on('response', (res) => { res.resume(); resolve(res); });
    req.on('error', reject);
    req.end();
  });
  assert.equal(twice.statusCode, 403);
});

test('an allowed page signs in and reads the 429 of an account that waits', async () => {
  await signUp(newClient(backend), 'Engedett', 'jelszo99', domain);
  const page = await pageAt(allowed.origin);
  const email = toPseudoEmail('engedett', domain);
  const [ok] = await signInFromPage(page, [{ email, password: 'jelszo99' }]);
  assert.equal(ok.status, 200, JSON.stringify(ok));
  assert.ok(ok.body.access_token);
  await signInFromPage(page, Array.from({ length: 5 }, (_, i) => ({ email, password: `rossz-${i}` })));
  // Sent together while the account waits: all but at most one are refused, readably.
  const burst = await page.evaluate(async ({ url, key, email }) => Promise.all([0, 1, 2, 3].map(async () => {
    const res = await fetch(`${url}/auth/v1/token?grant_type=password`, {
      method: 'POST',
      headers: { apikey: key, 'Content-Type': 'application/json' },
      body: JSON.stringify({ email, password: 'rossz' }),
    });
    return { status: res.status, body: await res.json() };
  })), { url: backend.url, key: backend.key, email });
  await page.close();
  const refused = burst.filter((r) => r.status === 429);
  assert.ok(refused.length >= 3, JSON.stringify(burst));
  for (const r of refused) {
    assert.deepEqual(r.body, {
      code: 'over_request_rate_limit',
      error_code: 'over_request_rate_limit',
      msg: 'Request rate limit reached',
      message: 'Request rate limit reached',
    });
  }
});

// Runs a small client, as the user nobody or as this user: it signs up and reports what it got.
function signUpFromProcess(asNobody, url, key, email) {
  const script = `
    const body = JSON.stringify({ email: process.argv[3], password: 'jelszo99' });
    const req = require('node:http').request(process.argv[1] + '/auth/v1/signup', {
      method: 'POST',
      headers: { apikey: process.argv[2], 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body) },
    });
    req.on('response', (res) => { res.resume(); console.log(JSON.stringify({ status: res.statusCode })); });
    req.on('error', (error) => console.log(JSON.stringify({ failed: error.code ?? String(error) })));
    req.end(body);`;
  return new Promise((resolve, reject) => {
    const command = [process.execPath, '-e', script, url, key, email];
    const [file, ...args] = asNobody ? ['setpriv', '--reuid=nobody', '--regid=nogroup', '--clear-groups', ...command] : command;
    execFile(file, args, { cwd: '/' }, (error, stdout, stderr) => {
      if (error) reject(new Error(`${error.message}: ${stderr}`));
      else resolve(JSON.parse(stdout));
    });
  });
}

test('a program of another user is not answered, on loopback over IPv4 and IPv6', { skip: process.getuid() !== 0 && 'needs root to act as another user' }, async () => {
  const v6 = await startBackend({ host: '::1' });
  try {
    for (const service of [backend, v6]) {
      const email = toPseudoEmail('idegen', domain);
      const heard = await signUpFromProcess(true, service.url, service.key, email);
      assert.ok(heard.failed, `${service.url}: ${JSON.stringify(heard)}`);
      // Nothing was done for it: the name is still free, and the same client run as this user is answered.
      assert.deepEqual(await signUpFromProcess(false, service.url, service.key, email), { status: 200 }, service.url);
    }
  } finally {
    await v6.stop();
  }
});
