// The program's end on a signal from outside (a logout, `kill`, Ctrl+C) and what a run leaves in
// the runtime directory.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readdirSync } from "node:fs";
import { createServer } from "node:net";
import { join } from "node:path";
import { launchTavro, startSession } from "./support/harness.mjs";

const IDENTIFIER = "com.zarvik.music";

const busDirs = (runtime) => readdirSync(runtime).filter((name) => name.startsWith("tavro-web-bus-"));
const instanceSocket = (runtime) => join(runtime, IDENTIFIER, "instance.sock");

test("SIGTERM, SIGINT and SIGHUP end the program as a quit does: status 0, nothing left behind", async () => {
  const session = await startSession();
  try {
    const runtime = session.home.XDG_RUNTIME_DIR;
    for (const signal of ["SIGTERM", "SIGINT", "SIGHUP"]) {
      const run = await launchTavro(session);
      try {
        await run.waitForEvent("page-ready");
        assert.equal(busDirs(runtime).length, 1, `${signal}: a running program has its web processes' bus`);
        assert.ok(existsSync(instanceSocket(runtime)));
        run.child.kill(signal);
        assert.deepEqual(await run.waitExit(30000), { code: 0, signal: null }, `${signal}; stderr: ${run.stderr}`);
        assert.deepEqual(busDirs(runtime), [], signal);
        assert.equal(existsSync(instanceSocket(runtime)), false, signal);
      } finally {
        await run.stop();
      }
    }
  } finally {
    await session.stop();
  }
});

test("a start removes the bus of a run that was killed, and keeps one that still listens", async () => {
  const session = await startSession();
  try {
    const runtime = session.home.XDG_RUNTIME_DIR;
    const killed = await launchTavro(session);
    await killed.waitForEvent("page-ready");
    killed.child.kill("SIGKILL");
    await killed.waitExit(30000);
    const [dead] = busDirs(runtime);
    assert.ok(dead, "a killed run leaves its bus behind");
    assert.ok(existsSync(join(runtime, dead, "bus")));

    // Another program's bus that runs: its socket answers.
    const live = join(runtime, "tavro-web-bus-live01");
    mkdirSync(live, { mode: 0o700 });
    const listener = createServer((s) => s.destroy());
    await new Promise((r) => listener.listen(join(live, "bus"), r));
    try {
      const run = await launchTavro(session);
      try {
        await run.waitForEvent("page-ready");
        const now = busDirs(runtime);
        assert.equal(now.includes(dead), false, `the dead run's bus is swept: ${now}`);
        assert.ok(now.includes("tavro-web-bus-live01"), `a bus that listens stays: ${now}`);
        assert.equal(now.length, 2, `${now}`);
      } finally {
        await run.stop();
      }
    } finally {
      await new Promise((r) => listener.close(r));
    }
  } finally {
    await session.stop();
  }
});
