// Starts the local backend on a free loopback port with a fresh data directory.
// The binary comes from TAVRO_BACKEND_BIN; the key is the build's publishable key.
import { spawn } from 'node:child_process';
import { mkdtemp, rm, readFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const settingsPath = path.resolve(here, '../../../config/build-settings.json');

export async function buildSettings() {
  return JSON.parse(await readFile(settingsPath, 'utf8'));
}

/**
 * @param {{dataDir?: string, port?: number, key?: string, readyTimeoutMs?: number, allowOrigins?: string[], host?: string}} [options]
 *   dataDir: reuse a directory (it is then kept on stop); port: a fixed port (0 = any free one);
 *   allowOrigins: web origins answered besides the program's own (pages that tests serve);
 *   host: the address to listen on (127.0.0.1 unless given).
 * @returns {Promise<{url: string, key: string, dataDir: string, port: number, stop: () => Promise<void>}>}
 */
export async function startBackend(options = {}) {
  const bin = process.env.TAVRO_BACKEND_BIN;
  if (!bin) throw new Error('TAVRO_BACKEND_BIN is not set (path of the tavro-backend binary)');
  const settings = await buildSettings();
  const key = options.key ?? settings.supabaseAnonKey;
  const ownDir = !options.dataDir;
  const dataDir = options.dataDir ?? (await mkdtemp(path.join(tmpdir(), 'tavro-backend-')));
  const args = ['--host', options.host ?? '127.0.0.1', '--port', String(options.port ?? 0), '--data-dir', dataDir];
  if (options.key) args.push('--publishable-key', options.key);
  for (const origin of options.allowOrigins ?? []) args.push('--allow-origin', origin);
  const child = spawn(bin, args, { stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));

  const url = await new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error(`backend not ready in time: ${stderr}`)),
      options.readyTimeoutMs ?? 10000);
    child.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/(http:\/\/\S+)/);
      if (m) {
        clearTimeout(timer);
        resolve(m[1]);
      }
    });
    exited.then(({ code }) => {
      clearTimeout(timer);
      reject(new Error(`backend exited (${code}) before it was ready: ${stderr}`));
    });
  });

  let stopped = false;
  async function stop() {
    if (stopped) return;
    stopped = true;
    if (child.exitCode === null && child.signalCode === null) {
      child.kill('SIGTERM');
      const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
      await exited;
      clearTimeout(timer);
    }
    if (ownDir) await rm(dataDir, { recursive: true, force: true });
  }
  return { url, key, dataDir, port: Number(new URL(url).port), pid: child.pid, stop, exited, stderr: () => stderr };
}
