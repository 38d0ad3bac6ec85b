// The native end of the bridge without a server, for tests with fake timers: the commands
// listed as held wait until the test answers them, all others answer null at once.
import { pageBridge } from "./page-bridge.mjs";

function response(status, type, text) {
  return {
    status,
    headers: { get: (name) => (name.toLowerCase() === "content-type" ? type : null) },
    text: async () => text,
  };
}

// Lets an answer travel through the page client's awaits to its caller.
async function settled() {
  for (let i = 0; i < 20; i++) await Promise.resolve();
}

export function installHeldShell(held) {
  const calls = [];
  const bridge = pageBridge("tavro-ipc://localhost/", "");
  bridge.post = (command, body) => {
    const args = JSON.parse(body || "{}");
    if (!held.includes(command)) return Promise.resolve(response(200, "application/json", "null"));
    return new Promise((resolve, reject) => {
      const andSettle = (finish) => async (value) => {
        finish(value);
        await settled();
      };
      calls.push({
        command,
        args,
        answer: andSettle((value) => resolve(response(200, "application/json", JSON.stringify(value ?? null)))),
        refuse: andSettle((text) => resolve(response(400, "text/plain; charset=utf-8", text))),
        fail: andSettle(reject),
      });
    });
  };
  window.__TAVRO__ = bridge;
  return {
    calls,
    of: (command) => calls.filter((c) => c.command === command),
    dispatch: (id, message) => bridge.dispatch(id, message),
    remove() {
      delete window.__TAVRO__;
    },
  };
}
