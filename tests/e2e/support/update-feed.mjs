// A loopback update feed signed with Debian's real minisign, and the test-build environment
// that points the program at it and at the test public key.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";

export const platformKey = `linux-${os.machine()}`;

// A fresh key pair without a password; `config` is the key as the updater setting holds it.
export function minisignKeys(dir, name) {
  const pub = path.join(dir, `${name}.pub`), sec = path.join(dir, `${name}.sec`);
  execFileSync("minisign", ["-G", "-W", "-p", pub, "-s", sec], { stdio: "ignore" });
  return { pub, sec, config: fs.readFileSync(pub).toString("base64").replace(/=+$/, "") };
}

// The trusted comment a release is signed with: it names the payload's file and the version.
export const releaseComment = (version) => `file:tavro-${platformKey} version:${version}`;

// The feed's "signature" value for `file`, signed as the payload of `version` (or with the
// trusted comment `trusted` as it stands).
export function sign(keys, file, version, { trusted = releaseComment(version) } = {}) {
  execFileSync("minisign", ["-S", "-s", keys.sec, "-m", file, "-t", trusted], { stdio: "ignore" });
  return fs.readFileSync(file + ".minisig").toString("base64");
}

// Serves `files` (URL path to body), read at each request so a test can change them.
export function serve(files) {
  const server = http.createServer((req, res) => {
    const body = files[req.url];
    if (body === undefined) { res.writeHead(404); res.end(); return; }
    res.writeHead(200, { "Content-Length": Buffer.byteLength(body) });
    res.end(body);
  });
  return new Promise((r) => server.listen(0, "127.0.0.1", () => r(server)));
}

export const baseOf = (server) => `http://127.0.0.1:${server.address().port}`;

// The feed document offering `version`, its payload at `url` on the feed's server.
export function feedDocument(base, { version, url, signature, notes = "Új funkciók" }) {
  return JSON.stringify({ version, notes, pub_date: "2025-05-01T12:00:00Z",
    platforms: { [platformKey]: { url: `${base}${url}`, signature } } });
}

export function feedEnv(base, keys) {
  return { TAVRO_TEST_UPDATER_ENDPOINT: `${base}/latest.json`, TAVRO_TEST_UPDATER_PUBKEY: keys.config };
}

export function stopServing(server) {
  server.closeAllConnections();
  server.close();
}

// A release payload: a small program that writes "tavro <version>" to `marker` when it runs,
// so a test sees the restart reach it. Written aside and renamed, so a waiting test never
// reads a half-written marker.
export const markerProgram = (marker, version) =>
  `#!/bin/sh\necho "tavro ${version}" > ${marker}.part && mv ${marker}.part ${marker}\n`;

// A copy of `exe` installed in its own folder, and the payload of release 0.3.0.
export function stagedRelease(exe, dir) {
  const installedDir = path.join(dir, "installed");
  fs.mkdirSync(installedDir);
  const installed = path.join(installedDir, "tavro");
  fs.copyFileSync(exe, installed);
  fs.chmodSync(installed, 0o755);
  const marker = path.join(dir, "new-program-ran");
  const newProgram = markerProgram(marker, "0.3.0");
  const payload = path.join(dir, "payload");
  fs.writeFileSync(payload, newProgram);
  return { installedDir, installed, marker, newProgram, payload };
}
