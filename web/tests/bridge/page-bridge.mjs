// The object the shell's injected script gives the page as window.__TAVRO__, without the page
// load's token: `post` sends one command to `ipc` as the real one does (a POST of the JSON
// arguments to `ipc` + the encoded command, through whatever `fetch` is at the time of the
// call), and `dispatch` hands a message to a callback, as the native side does.

// The local-file base of the doubles: a closed loopback port, so nothing is ever served.
export const LOCAL_FILE_BASE = "http://127.0.0.1:9/local/";

// Self-contained, so pageBridgeScript can hand its source to a browser.
export function pageBridge(ipc, localFile) {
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

/** A script that defines the same object before the page's own scripts run. */
export function pageBridgeScript(ipc, localFile = LOCAL_FILE_BASE) {
  return `window.__TAVRO__ = (${pageBridge.toString()})(${JSON.stringify(ipc)}, ${JSON.stringify(localFile)});`;
}
