// Uploaded objects never run script on the service's origin, while audio plays and images show.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { backendWithUser } from './support/clients.mjs';

const CHROMIUM = process.env.TAVRO_CHROMIUM ?? '/usr/bin/chromium';

let backend;
let client;
let bucket;
before(async () => {
  ({ backend, client, bucket } = await backendWithUser('Aktív'));
});
after(async () => { await backend?.stop(); });

const html = (tag) => `<!doctype html><html><head><script>console.log('ran:${tag}')</script></head><body>x</body></html>`;
const svg = (tag) => `<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><script>console.log('ran:${tag}')</script><rect width="10" height="10" fill="red"/></svg>`;

// A second of 8 kHz mono 8-bit PCM.
function wav() {
  const samples = Buffer.alloc(8000, 128);
  const header = Buffer.alloc(44);
  header.write('RIFF', 0);
  header.writeUInt32LE(36 + samples.length, 4);
  header.write('WAVEfmt ', 8);
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(1, 22);
  header.writeUInt32LE(8000, 24);
  header.writeUInt32LE(8000, 28);
  header.writeUInt16LE(1, 32);
  header.writeUInt16LE(8, 34);
  header.write('data', 36);
  header.writeUInt32LE(samples.length, 40);
  return Buffer.concat([header, samples]);
}
const png = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==', 'base64');

async function upload(name, bytes, contentType) {
  const objectPath = `active/${Date.now()}_${name}`;
  const up = await client.storage.from(bucket).upload(objectPath, bytes, { contentType });
  assert.equal(up.error, null, up.error?.message);
  return client.storage.from(bucket).getPublicUrl(objectPath).data.publicUrl;
}

test('active types are served as attachments under a sandboxing policy; media and images are not', async () => {
  const cases = [
    ['text/html', html('h'), true],
    ['TEXT/HTML; charset=utf-8', html('h'), true],
    ['application/xhtml+xml', html('h'), true],
    ['image/svg+xml', svg('s'), true],
    ['text/xml', '<a/>', true],
    ['application/xml', '<a/>', true],
    ['text/javascript', 'alert(1)', true],
    ['application/javascript', 'alert(1)', true],
    ['application/pdf', '%PDF-1.4', true],
    ['audio/mpeg', Buffer.from('ID3\x04\0\0\0\0\0\0'), false],
    ['audio/wav', wav(), false],
    ['image/png', png, false],
    ['image/jpeg', Buffer.from([0xff, 0xd8, 0xff, 0xe0]), false],
    ['application/octet-stream', Buffer.from([1, 2, 3]), false],
  ];
  for (const [type, bytes, active] of cases) {
    const url = await upload(`f${cases.indexOf(cases.find((c) => c[0] === type))}`, bytes, type);
    for (const range of [undefined, 'bytes=0-1']) {
      const res = await fetch(url, { headers: range ? { Range: range } : {} });
      await res.arrayBuffer();
      assert.equal(res.headers.get('x-content-type-options'), 'nosniff', type);
      assert.equal(res.headers.get('content-disposition'), active ? 'attachment' : null, type);
      const csp = res.headers.get('content-security-policy');
      if (active) assert.match(csp ?? '', /sandbox/, type);
      else assert.equal(csp, null, type);
    }
  }
});

test('in Chromium, uploaded HTML and SVG run no script, opened or framed; audio plays and images show', async () => {
  const htmlUrl = await upload('page.html', html('uploaded-html'), 'text/html');
  const svgUrl = await upload('pic.svg', svg('uploaded-svg'), 'image/svg+xml');
  const wavUrl = await upload('tone.wav', wav(), 'audio/wav');
  const pngUrl = await upload('cover.png', png, 'image/png');

  // Another origin: a page that embeds the objects, and the same documents served plainly, to
  // show that script in them would have run.
  const site = http.createServer((req, res) => {
    if (req.url === '/control.html') {
      res.writeHead(200, { 'Content-Type': 'text/html' });
      res.end(html('control-html'));
    } else if (req.url === '/control.svg') {
      res.writeHead(200, { 'Content-Type': 'image/svg+xml' });
      res.end(svg('control-svg'));
    } else {
      res.writeHead(200, { 'Content-Type': 'text/html' });
      res.end(`<!doctype html><body>
        <iframe src="${htmlUrl}"></iframe><iframe src="${svgUrl}"></iframe>
        <object data="${svgUrl}" type="image/svg+xml"></object>
        <img id="svg" src="${svgUrl}"><img id="png" src="${pngUrl}">
        <audio id="tone" preload="auto" src="${wavUrl}"></audio>
        <iframe src="/control.html"></iframe><iframe src="/control.svg"></iframe>
      </body>`);
    }
  });
  await new Promise((resolve) => site.listen(0, '127.0.0.1', resolve));
  const siteUrl = `http://127.0.0.1:${site.address().port}`;

  const profile = await mkdtemp(path.join(tmpdir(), 'tavro-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--autoplay-policy=no-user-gesture-required'],
    timeout: 30_000,
  });
  try {
    context.setDefaultTimeout(15_000);
    const ran = new Set();
    const watch = (page) => page.on('console', (m) => { if (m.text().startsWith('ran:')) ran.add(m.text().slice(4)); });
    const page = context.pages()[0] ?? (await context.newPage());
    watch(page);
    await page.goto(siteUrl);
    await page.waitForFunction(() => ['svg', 'png'].every((id) => {
      const img = document.getElementById(id);
      return img.complete && img.naturalWidth > 0;
    }));
    const duration = await page.evaluate(() => new Promise((resolve, reject) => {
      const a = document.getElementById('tone');
      if (a.readyState >= 1) resolve(a.duration);
      a.addEventListener('loadedmetadata', () => resolve(a.duration));
      a.addEventListener('error', () => reject(new Error(`audio error ${a.error?.code}`)));
    }));
    assert.ok(duration > 0.9 && duration < 1.1, `audio duration ${duration}`);
    await page.evaluate(() => document.getElementById('tone').play());

    // Opened directly, as a link would open them.
    for (const url of [htmlUrl, svgUrl]) {
      const direct = await context.newPage();
      watch(direct);
      await direct.goto(url).catch(() => {});  // an attachment starts a download instead
      await direct.close();
    }
    const deadline = Date.now() + 15_000;
    while (!(ran.has('control-html') && ran.has('control-svg')) && Date.now() < deadline) {
      await new Promise((r) => setTimeout(r, 50));
    }
    assert.ok(ran.has('control-html') && ran.has('control-svg'), `the control documents ran: ${[...ran]}`);
    // Whatever the uploaded copies would do has had the control's time and more.
    await page.reload();
    await page.waitForFunction(() => document.getElementById('png').complete);
    assert.equal(ran.has('uploaded-html'), false);
    assert.equal(ran.has('uploaded-svg'), false);
  } finally {
    await context.close();
    await rm(profile, { recursive: true, force: true });
    await new Promise((resolve) => site.close(resolve));
  }
});
