// A failure while the application context is built: one line on standard error, status 101,
// and no window.
import { test } from "node:test";
import assert from "node:assert/strict";
import { startSession, launchTavro, x11 } from "./support/harness.mjs";

test("a forced context failure ends with one line on stderr and status 101, without a window", async () => {
  const session = await startSession();
  try {
    const run = await launchTavro(session, { control: false, env: { TAVRO_TEST_FAIL_CONTEXT: "1" } });
    const { code, signal } = await run.waitExit(20000);
    assert.equal(signal, null);
    assert.equal(code, 101);
    const lines = run.stderr.split("\n");
    assert.equal(lines.length, 2, `stderr: ${JSON.stringify(run.stderr)}`);
    assert.equal(lines[1], "");
    assert.match(lines[0], /application context failed during its creation/);
    assert.equal(run.stdout, "");
    const tree = await x11(session, "xwininfo", ["-root", "-tree"]);
    assert.doesNotMatch(tree, /"Tavro"/);
  } finally {
    await session.stop();
  }
});
