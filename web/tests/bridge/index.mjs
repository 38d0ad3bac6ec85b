// The doubles of the page's bridge, for the vitest tests and the browser specs alike.
export { LOCAL_FILE_BASE, pageBridge, pageBridgeScript } from "./page-bridge.mjs";
export { startLoopbackShell } from "./loopback-shell.mjs";
export { installHeldShell } from "./held-shell.mjs";
