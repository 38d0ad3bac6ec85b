// The object the shell's injected script gives the page, for tests that stand in for the
// native side: `post` sends one command as the real one does, minus the page's token, to
// whatever answers at `ipc` (a loopback recorder, or a stubbed fetch looked up per call).
import type { TavroBridge } from "../shell/bridge";

export function fakeBridge(ipc: string, localFile = ""): TavroBridge {
  return {
    windowLabel: "main",
    ipc,
    localFile,
    callbacks: {},
    post(command, body) {
      return fetch(ipc + encodeURIComponent(command), {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body,
      });
    },
    dispatch(id, message) {
      const f = this.callbacks[id];
      if (f) f(message);
    },
  };
}
