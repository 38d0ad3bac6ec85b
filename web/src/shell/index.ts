export { listen, transformCallback, releaseCallback, isInShell, convertFileSrc, windowLabel } from "./bridge";
export type { ShellCallback, ShellEvent, TavroBridge, UnlistenFn } from "./bridge";
export * from "./commands";
export * from "./files";
