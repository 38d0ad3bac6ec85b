export { invoke, listen, transformCallback, isInShell, convertFileSrc, windowLabel } from "./bridge";
export type { ShellCallback, ShellEvent, TavroBridge, UnlistenFn } from "./bridge";
