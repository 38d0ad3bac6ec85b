// The program users build (the project's defaults) carries no test hooks: its file holds none
// of the test variables' names, and with all of them set it starts as usual and uses none.
// The test build beside it shows that each variable does act there, and how long a wait is
// long enough to see it.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import http from "node:http";
import { createServer } from "node:net";
import { join } from "node:path";
import { startSession, launchTavro, findWindow, waitFor } from "../support/harness.mjs";

const DEFAULT_BIN = process.env.TAVRO_DEFAULT_BIN ?? "";
const TEST_BIN = process.env.TAVRO_BIN ?? "";
const HOOK_VARIABLES = ["TAVRO_TEST_CONTROL", "TAVRO_TEST_UPDATER_ENDPOINT", "TAVRO_TEST_UPDATER_PUBKEY", "TAVRO_TEST_FAIL_CONTEXT"];

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));


let session;
before(async () => {
  session = await startSession();
});
after(async () => {
  await session?.stop();
});

test("the default program's file holds none of the test variables' names; the test build's does", async () => {
  const [plain, hooked] = await Promise.all([readFile(DEFAULT_BIN), readFile(TEST_BIN)]);
  for (const name of HOOK_VARIABLES) {
    assert.equal(hooked.includes(name), true, `${name} in the test build`);
    assert.equal(plain.includes(name), false, `${name} in the default build`);
  }
  // Nor any other variable of the program's own.
  // (window.__TAVRO__ is the page bridge's name, not a variable.)
  assert.deepEqual([...new Set(plain.toString("latin1").match(/(?<![A-Za-z0-9_])TAVRO_[A-Z0-9][A-Z0-9_]*/g) ?? [])], []);
});

test("with every test variable set, the default program starts as usual and uses none of them", async () => {
  let controlConnections = 0;
  const control = createServer((socket) => {
    controlConnections += 1;
    socket.on("error", () => {});
  });
  const socketPath = join(session.home.root, "control.sock");
  await new Promise((r) => control.listen(socketPath, r));
  const feedRequests = [];
  const feed = http.createServer((req, res) => {
    feedRequests.push(req.url);
    res.writeHead(404);
    res.end();
  });
  await new Promise((r) => feed.listen(0, "127.0.0.1", r));
  const env = {
    TAVRO_TEST_CONTROL: socketPath,
    TAVRO_TEST_UPDATER_ENDPOINT: `http://127.0.0.1:${feed.address().port}/latest.json`,
    TAVRO_TEST_UPDATER_PUBKEY: "RWQAAAA",
  };
  try {
    // The test build acts on each of them.
    const failing = await launchTavro(session, { control: false, bin: TEST_BIN, env: { ...env, TAVRO_TEST_FAIL_CONTEXT: "1" } });
    assert.equal((await failing.waitExit(30000)).code, 101);

    const hooked = await launchTavro(session, { control: false, bin: TEST_BIN, env });
    let seen;
    try {
      await findWindow(session, "Tavro", 60000);
      const shown = Date.now();
      await waitFor(() => controlConnections === 1, "the test build to connect", 60000);
      await waitFor(() => feedRequests.length > 0, "the test build's update check", 60000);
      seen = Date.now() - shown;
    } finally {
      await hooked.stop();
    }
    assert.deepEqual(feedRequests, ["/latest.json"]);
    controlConnections = 0;
    feedRequests.length = 0;

    // The default build: the context builds, no socket is dialled, the feed is never asked.
    const plain = await launchTavro(session, { control: false, bin: DEFAULT_BIN, env: { ...env, TAVRO_TEST_FAIL_CONTEXT: "1" } });
    try {
      await findWindow(session, "Tavro", 60000);
      // The test build connects before its window exists and checks `seen` ms after it shows.
      await sleep(Math.min(60000, Math.max(10000, 3 * seen)));
      assert.equal(plain.child.exitCode, null, `it exited; stderr: ${plain.stderr}`);
      assert.equal(controlConnections, 0);
      assert.deepEqual(feedRequests, []);
    } finally {
      await plain.stop();
    }
  } finally {
    control.close();
    feed.closeAllConnections();
    feed.close();
  }
});
