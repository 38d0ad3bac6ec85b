import { useEffect, useRef, useState } from "react";
import {
  checkForUpdate,
  downloadAndInstall,
  isInShell,
  releaseCallback,
  restart,
  transformCallback,
  type UpdateDescription,
} from "../../shell";
import { Icon } from "../../ui/Icon";
import { useLatest } from "../../ui/useLatest";

export const UPDATE_CHECK_DELAY_MS = 4000;

type NoticeState = "none" | "checking" | "available" | "installing" | "up-to-date" | "error";

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export function UpdaterNotice() {
  const [state, setState] = useState<NoticeState>("none");
  const [update, setUpdate] = useState<UpdateDescription | null>(null);
  const [error, setError] = useState("");
  // Answers for an instance that has gone (the screen changed) are dropped.
  const mounted = useRef(false);

  const check = async () => {
    setState("checking");
    setError("");
    try {
      const found = await checkForUpdate();
      if (!mounted.current) return;
      setUpdate(found ?? null);
      setState(found ? "available" : "up-to-date");
    } catch (failure) {
      if (!mounted.current) return;
      console.error("Tavro update check failed:", failure);
      setError(errorText(failure));
      setState("error");
    }
  };

  const install = async () => {
    if (!update) return;
    setState("installing");
    const onEvent = transformCallback((message) => {
      if (mounted.current && (message as { event?: unknown } | null)?.event === "Started") setState("installing");
    });
    try {
      try {
        await downloadAndInstall(update.rid, onEvent);
      } finally {
        // The attempt is over either way; its progress channel goes with it.
        releaseCallback(onEvent);
      }
      if (!mounted.current) return;
      await restart();
    } catch (failure) {
      if (!mounted.current) return;
      console.error("Tavro update installation failed:", failure);
      setError(errorText(failure));
      setState("error");
    }
  };

  const checkRef = useRef(check);
  useLatest(checkRef, check);
  useEffect(() => {
    mounted.current = true;
    if (!isInShell()) return () => void (mounted.current = false);
    const timer = setTimeout(() => void checkRef.current(), UPDATE_CHECK_DELAY_MS);
    return () => {
      mounted.current = false;
      clearTimeout(timer);
    };
  }, []);

  if (state === "none" || !isInShell()) return null;

  const close = (label: string) => (
    <button type="button" className="updater-notice-close" aria-label={label} onClick={() => setState("none")}>
      <Icon name="close" size={15} />
    </button>
  );

  return (
    <aside className="updater-notice" role="status" aria-live="polite">
      {state === "checking" && (
        <>
          <span className="updater-notice-copy">Frissítések keresése…</span>
          {close("Bezárás")}
        </>
      )}
      {state === "available" && update && (
        <>
          <span className="updater-notice-icon">
            <Icon name="download" size={17} />
          </span>
          <span className="updater-notice-copy">
            <strong>Új Tavro-frissítés: {update.version}</strong>
            <span>{update.body ? update.body : "Új verzió érhető el."}</span>
          </span>
          <button type="button" className="updater-notice-action" onClick={() => void install()}>
            Frissítés
          </button>
          {close("Később")}
        </>
      )}
      {state === "installing" && <span className="updater-notice-copy">Frissítés letöltése és telepítése…</span>}
      {state === "up-to-date" && (
        <>
          <span className="updater-notice-copy">A Tavro naprakész.</span>
          {close("Bezárás")}
        </>
      )}
      {state === "error" && (
        <>
          <span className="updater-notice-copy">
            <strong>Nem sikerült ellenőrizni a frissítést.</strong>
            <span>{error}</span>
          </span>
          <button type="button" className="updater-notice-action" onClick={() => void check()}>
            Újra
          </button>
          {close("Bezárás")}
        </>
      )}
    </aside>
  );
}
