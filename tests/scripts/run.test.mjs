// scripts/run.sh as a user starts it, in a copy of the tree whose build makes the real program
// and backend (a two-target stand-in project, so the real cmake prints real progress lines).
// It runs in a network namespace of its own: the backend's fixed port is free there, and every
// process the run command leaves behind is found by that namespace. npm, apt-get and sudo are
// stand-ins; npm warns as the test tools' packages make the real one warn.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn, execFile } from "node:child_process";
import { chmod, copyFile, mkdir, mkdtemp, readdir, readFile, readlink, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join, dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { findWindow, waitFor } from "../e2e/support/harness.mjs";

const execFileAsync = promisify(execFile);
const repo = join(dirname(fileURLToPath(import.meta.url)), "../..");
const absolute = (path) => (path ? resolve(path) : path);
const [TAVRO_BIN, TAVRO_BACKEND_BIN, TAVRO_X_CLOSE] = ["TAVRO_BIN", "TAVRO_BACKEND_BIN", "TAVRO_X_CLOSE"].map((name) => absolute(process.env[name]));

const ENGINE_WARNING = "npm warn EBADENGINE Unsupported engine { package: 'vitest@4', required: { node: '>=22' } }";

const standInProject = `cmake_minimum_required(VERSION 3.16)
project(tavro_run_stand_in NONE)
# Read, as the real project reads it (the run command sets it).
set(build_kind "\${TAVRO_TEST_BUILD}")
foreach(pair "tavro;src;${TAVRO_BIN}" "tavro-backend;backend;${TAVRO_BACKEND_BIN}")
  list(GET pair 0 name)
  list(GET pair 1 dir)
  list(GET pair 2 real)
  add_custom_command(OUTPUT \${CMAKE_BINARY_DIR}/\${dir}/\${name}
    COMMAND \${CMAKE_COMMAND} -E make_directory \${CMAKE_BINARY_DIR}/\${dir}
    COMMAND \${CMAKE_COMMAND} -E create_symlink \${real} \${CMAKE_BINARY_DIR}/\${dir}/\${name}
    COMMENT "Linking \${name}")
  add_custom_target(\${name} DEPENDS \${CMAKE_BINARY_DIR}/\${dir}/\${name})
endforeach()
`;

async function makeTree() {
  const root = await mkdtemp(join(tmpdir(), "tavro-run-"));
  await mkdir(join(root, "scripts"));
  for (const file of ["scripts/run.sh", "scripts/setup.sh", "package.json", "package-lock.json"])
    await copyFile(join(repo, file), join(root, file));
  await writeFile(join(root, "CMakeLists.txt"), standInProject);
  const bin = join(root, "bin");
  await mkdir(bin);
  const npm = `#!/bin/sh\n[ "$1" = ci ] || exit 0\nrm -rf node_modules && mkdir node_modules\ncase " $* " in *" --loglevel=error "*) ;; *) echo "${ENGINE_WARNING}" >&2 ;; esac\n`;
  await writeFile(join(bin, "npm"), npm);
  for (const name of ["apt-get", "sudo"]) await writeFile(join(bin, name), "#!/bin/sh\nexit 0\n");
  for (const name of ["npm", "apt-get", "sudo"]) await chmod(join(bin, name), 0o755);
  const home = join(root, "home");
  await mkdir(home);
  return { root, bin, home };
}

// The run command's namespace reaches the X server only by its socket's path, which is one for
// all namespaces: an Xvfb picking its own display in another namespace gets :0 there (-displayfd
// takes no lock file) and takes the path of :0 over. A display named outright is locked for the
// whole machine, so its path stays this server's.
async function startXvfbByPath() {
  for (let number = 100 + (process.pid % 500); number < 1100; number++) {
    const display = `:${number}`;
    const child = spawn("Xvfb", [display, "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset"], { stdio: "ignore" });
    const gone = new Promise((r) => child.once("exit", r));
    const deadline = Date.now() + 15000;
    while (child.exitCode === null && child.signalCode === null) {
      const lock = await readFile(`/tmp/.X${number}-lock`, "utf8").catch(() => "");
      const answers = lock.trim() === String(child.pid) && (await execFileAsync("xdpyinfo", ["-display", display]).then(() => true, () => false));
      if (answers) {
        return {
          display,
          stop: async () => {
            if (child.exitCode === null && child.signalCode === null) child.kill("SIGTERM");
            await gone;
          },
        };
      }
      if (Date.now() > deadline) {
        child.kill("SIGKILL");
        throw new Error(`Xvfb on ${display} did not answer`);
      }
      await new Promise((r) => setTimeout(r, 50));
    }
    // Another server holds this display's lock.
  }
  throw new Error("no free X display");
}

async function childrenOf(pid) {
  const { stdout } = await execFileAsync("ps", ["-o", "pid=,comm=", "--ppid", String(pid)]).catch(() => ({ stdout: "" }));
  return stdout
    .trim()
    .split("\n")
    .filter(Boolean)
    .map((line) => {
      const [p, comm] = line.trim().split(/\s+/);
      return { pid: Number(p), comm };
    });
}

// Every process (of any user we may look at) in the given network namespace.
async function processesIn(namespace) {
  const found = [];
  for (const entry of await readdir("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    const ns = await readlink(`/proc/${entry}/ns/net`).catch(() => null);
    if (ns !== namespace) continue;
    const comm = await readFile(`/proc/${entry}/comm`, "utf8").catch(() => "?");
    found.push(`${entry} ${comm.trim()}`);
  }
  return found;
}

test("with the backend dead, closing the window stops everything the run command started and it exits with the window's status", async (t) => {
  assert.ok(TAVRO_BIN && TAVRO_BACKEND_BIN && TAVRO_X_CLOSE, "TAVRO_BIN, TAVRO_BACKEND_BIN and TAVRO_X_CLOSE are set");
  const { root, bin, home } = await makeTree();
  const x = await startXvfbByPath();
  t.after(async () => {
    await x.stop();
    await rm(root, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  });

  const env = {
    PATH: `${bin}:${process.env.PATH}`,
    HOME: home,
    LANG: "C.UTF-8",
    DISPLAY: x.display,
    NO_AT_BRIDGE: "1",
    TAVRO_TEST_UPDATER_ENDPOINT: "http://127.0.0.1:9/latest.json",
  };
  const namespaced = process.getuid() === 0 ? ["unshare", "--net"] : ["unshare", "--map-root-user", "--net"];
  const runner = spawn(namespaced[0], [...namespaced.slice(1), "sh", "-c", 'ip link set lo up && exec bash "$0"', join(root, "scripts/run.sh")], {
    env,
    stdio: ["ignore", "pipe", "pipe"],
  });
  let terminal = "";
  runner.stdout.on("data", (d) => (terminal += d));
  runner.stderr.on("data", (d) => (terminal += d));
  const exited = new Promise((resolve) => runner.on("exit", (code, signal) => resolve({ code, signal })));
  t.after(() => {
    if (runner.exitCode === null && runner.signalCode === null) runner.kill("SIGKILL");
  });

  // Until unshare has run, the child is still in the test's own namespace.
  const own = await readlink("/proc/self/ns/net");
  const namespace = await waitFor(async () => {
    const ns = await readlink(`/proc/${runner.pid}/ns/net`).catch(() => null);
    return ns !== own && ns;
  }, "the run command's namespace");
  const windowId = await Promise.race([
    findWindow({ display: x.display }, "Tavro", 240000).catch((error) => assert.fail(`${error.message}; the terminal:\n${terminal}`)),
    exited.then((end) => assert.fail(`the run command ended (${JSON.stringify(end)}) before its window showed:\n${terminal}`)),
  ]);
  const started = await childrenOf(runner.pid);
  const backend = started.find((p) => p.comm === "tavro-backend");
  assert.ok(backend, `the run command started the backend: ${JSON.stringify(started)}\n${terminal}`);

  process.kill(backend.pid, "SIGKILL");
  await waitFor(async () => !(await childrenOf(runner.pid)).some((p) => p.pid === backend.pid), "the dead backend to be reaped", 30000);
  assert.ok(await processesIn(namespace).then((list) => list.some((p) => p.endsWith(" dbus-daemon"))), "the run command's private bus runs");

  // The web view asks the private bus for an accessibility bus, whose registry then starts. A
  // registry that starts as the bus goes never sees it end and stays; held stopped, this one
  // does not end by itself either, and must go with the run all the same.
  const registry = await waitFor(
    async () => (await processesIn(namespace)).find((p) => p.endsWith(" at-spi2-registr")),
    "the accessibility registry the web view's bus started",
    60000,
  );
  const registryPid = Number(registry.split(" ")[0]);
  process.kill(registryPid, "SIGSTOP");
  t.after(async () => {
    if ((await processesIn(namespace)).includes(registry)) process.kill(registryPid, "SIGKILL");
  });

  await execFileAsync(TAVRO_X_CLOSE, [windowId], { env: { ...process.env, DISPLAY: x.display } });
  const { code, signal } = await exited;
  assert.deepEqual({ code, signal }, { code: 0, signal: null }, terminal);
  const left = await waitFor(async () => {
    const list = await processesIn(namespace);
    return list.length === 0 ? "none" : false;
  }, "the run command's processes to end", 30000).catch(async () => (processesIn(namespace)));
  assert.equal(left, "none", `left running: ${left}`);

  assert.match(terminal, /^\[ *\d+%\] Linking tavro$/m, "the build's progress is shown");
  assert.doesNotMatch(terminal, /EBADENGINE/, "npm's engine warnings stay out of the terminal");
});
