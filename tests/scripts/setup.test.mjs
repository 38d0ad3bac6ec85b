// scripts/setup.sh as the run command meets it a second time: with node_modules installed
// from the same manifest and lock it does not run npm ci again; a changed lock does.
// npm and apt-get are stand-ins that record their calls; dpkg-query is the machine's own.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { chmod, copyFile, mkdir, mkdtemp, readFile, rm, writeFile, appendFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join, dirname } from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";

const execFileAsync = promisify(execFile);
const repo = join(dirname(fileURLToPath(import.meta.url)), "../..");

async function stub(bin, name, log) {
  const path = join(bin, name);
  // npm ci leaves a fresh node_modules behind, as the real one does.
  await writeFile(path, `#!/bin/sh\necho "${name} $*" >> "${log}"\n[ "$1" = ci ] && rm -rf node_modules && mkdir node_modules\nexit 0\n`);
  await chmod(path, 0o755);
}

test("a second run with nothing changed skips npm ci; a changed lock file runs it again", async () => {
  const root = await mkdtemp(join(tmpdir(), "tavro-setup-"));
  try {
    await mkdir(join(root, "scripts"));
    await copyFile(join(repo, "scripts/setup.sh"), join(root, "scripts/setup.sh"));
    await copyFile(join(repo, "package.json"), join(root, "package.json"));
    await copyFile(join(repo, "package-lock.json"), join(root, "package-lock.json"));
    const bin = join(root, "bin");
    await mkdir(bin);
    const log = join(root, "calls.log");
    await writeFile(log, "");
    for (const name of ["npm", "apt-get", "sudo"]) await stub(bin, name, log);
    const env = { ...process.env, PATH: `${bin}:${process.env.PATH}` };
    const setup = async () => {
      await writeFile(log, "");
      await execFileAsync("bash", [join(root, "scripts/setup.sh")], { env, timeout: 120_000 });
      return (await readFile(log, "utf8")).split("\n").filter((line) => line.startsWith("npm "));
    };

    assert.deepEqual(await setup(), ["npm ci --no-audit --no-fund"], "a fresh tree is installed");
    assert.deepEqual(await setup(), [], "the same manifest and lock: nothing to install");
    await appendFile(join(root, "package-lock.json"), "\n");
    assert.deepEqual(await setup(), ["npm ci --no-audit --no-fund"], "a changed lock installs again");
    await rm(join(root, "node_modules"), { recursive: true });
    assert.deepEqual(await setup(), ["npm ci --no-audit --no-fund"], "a removed node_modules installs again");
  } finally {
    await rm(root, { recursive: true, force: true });
  }
});

// The machine's dpkg-query, less the packages named in HIDE: they look not installed. apt-cache
// is the machine's own, reading the lists and status that APT_CONFIG points it to.
async function setupWithHidden(hidden, aptConfig) {
  const root = await mkdtemp(join(tmpdir(), "tavro-setup-apt-"));
  try {
    await mkdir(join(root, "scripts"));
    await copyFile(join(repo, "scripts/setup.sh"), join(root, "scripts/setup.sh"));
    const bin = join(root, "bin");
    await mkdir(bin);
    const log = join(root, "calls.log");
    await writeFile(log, "");
    for (const name of ["npm", "apt-get", "sudo"]) await stub(bin, name, log);
    const pattern = hidden.map((name) => `^${name} `).join("|") || "^$";
    await writeFile(
      join(bin, "dpkg-query"),
      `#!/bin/sh\n/usr/bin/dpkg-query "$@" | grep -v -E '${pattern}'\nexit 0\n`,
    );
    await chmod(join(bin, "dpkg-query"), 0o755);
    const apt = join(root, "apt");
    await mkdir(join(apt, "lists/partial"), { recursive: true });
    await mkdir(join(apt, "cache"));
    const status = aptConfig.emptyStatus ? join(apt, "status") : "/var/lib/dpkg/status";
    if (aptConfig.emptyStatus) await writeFile(status, "");
    await writeFile(
      join(apt, "apt.conf"),
      `Dir::State::Lists "${join(apt, "lists")}";\nDir::State::status "${status}";\nDir::Cache "${join(apt, "cache")}";\n`,
    );
    const env = { ...process.env, PATH: `${bin}:${process.env.PATH}`, APT_CONFIG: join(apt, "apt.conf") };
    const result = await execFileAsync("bash", [join(root, "scripts/setup.sh")], { env, timeout: 120_000 }).then(
      ({ stderr }) => ({ code: 0, stderr }),
      (error) => ({ code: error.code, stderr: error.stderr }),
    );
    const calls = (await readFile(log, "utf8")).split("\n").filter((line) => line.startsWith("apt-get "));
    return { ...result, calls };
  } finally {
    await rm(root, { recursive: true, force: true });
  }
}

test("packages the release offers are installed by name; nothing missing installs nothing", async () => {
  // With no lists, apt still offers what dpkg's status holds: the hidden packages are there.
  const some = await setupWithHidden(["minisign", "nginx"], { emptyStatus: false });
  assert.equal(some.code, 0, some.stderr);
  assert.deepEqual(some.calls, [
    "apt-get update -qq",
    "apt-get install -y -qq --no-install-recommends minisign nginx",
  ]);
  const none = await setupWithHidden([], { emptyStatus: false });
  assert.equal(none.code, 0, none.stderr);
  assert.deepEqual(none.calls, [], "a second run asks apt for nothing");
});

test("a package the release does not offer stops the set-up with one line naming it", async () => {
  const result = await setupWithHidden(["minisign", "postgresql"], { emptyStatus: true });
  assert.notEqual(result.code, 0);
  assert.deepEqual(result.stderr.trim().split("\n"), [
    "setup: this machine's apt sources offer no minisign postgresql",
  ]);
  assert.deepEqual(result.calls, ["apt-get update -qq"], "nothing is installed");
});
