// The loopback bridge stand-in, installed as the page's bridge, answering each
// command with a queued value (dialog picks and the like).
import { startIpcRecorder } from "./ipcRecorder";
import { fakeBridge } from "./fakeBridge";

export interface DialogBridge {
  calls: { command: string; args: Record<string, unknown> }[];
  /** The next answers to one command, used in order; null once they run out. */
  answer(command: string, ...values: unknown[]): void;
  /** Refuses one command with this error text. */
  refuse(command: string, message: string): void;
  /** Installs window.__TAVRO__ pointing at this endpoint. */
  install(): void;
  close(): Promise<void>;
}

export const LOCAL_FILE_BASE = "http://127.0.0.1:9/local/";

export async function startDialogBridge(): Promise<DialogBridge> {
  const recorder = await startIpcRecorder();
  return {
    calls: recorder.calls,
    answer: recorder.answer,
    refuse: (command, message) => recorder.refuse.set(command, message),
    install() {
      window.__TAVRO__ = fakeBridge(recorder.base, LOCAL_FILE_BASE);
    },
    close: recorder.close,
  };
}
