import type { TavroBridge } from "../../src/shell/bridge";

export const LOCAL_FILE_BASE: string;
export function pageBridge(ipc: string, localFile: string): TavroBridge;
export function pageBridgeScript(ipc: string, localFile?: string): string;

export interface RecordedCall {
  command: string;
  args: Record<string, unknown>;
}

/** What a command answers: a JSON value, bytes, an Error (refused with its message), or a function of the arguments giving one. */
export type Answer = unknown;

/** A page to dispatch in, as Playwright's Page evaluates. */
export interface EvaluatingPage {
  evaluate<A>(fn: (arg: A) => void, arg: A): Promise<unknown>;
}

export interface LoopbackShell {
  base: string;
  calls: RecordedCall[];
  callsOf(command: string): Record<string, unknown>[];
  clear(): void;
  /** Sets what a command answers from now on. */
  answer(command: string, value: Answer): void;
  /** The dispatch targets of the page's current listeners of one event. */
  targetsOf(event: string): { eventId: number; handler: number }[];
  /** Emits an event as the shell does, one dispatch per listener: in `page`, or in this realm's window. */
  emit(event: string, payload?: unknown, page?: EvaluatingPage): Promise<number>;
  /** Makes window.__TAVRO__ a bridge object that posts to this endpoint. */
  install(localFile?: string): TavroBridge;
  /** Stops serving, and removes the bridge object install() put in place if it is still there. */
  close(): Promise<void>;
}
export function startLoopbackShell(): Promise<LoopbackShell>;

export interface HeldCall extends RecordedCall {
  answer(value: unknown): Promise<void>;
  refuse(text: string): Promise<void>;
  /** A failure that is not the shell's own refusal. */
  fail(value: unknown): Promise<void>;
}

export interface HeldShell {
  /** The held commands, in the order the page sent them. */
  calls: HeldCall[];
  of(command: string): HeldCall[];
  dispatch(id: number, message: unknown): void;
  remove(): void;
}
export function installHeldShell(held: string[]): HeldShell;
