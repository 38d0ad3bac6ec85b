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
