// The client library keeps its session record in the web view's local storage,
// under keys it names itself. Passing them through here lets the page remove
// that record on its own when the backend cannot be told of a sign-out.

export interface SessionStore {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
  /** Whether any key the client has written still holds a value. */
  holdsRecord(): boolean;
  /** Removes every key the client has used. */
  forget(): void;
}

export function createSessionStore(storage: () => Storage): SessionStore {
  const used = new Set<string>();
  return {
    getItem(key) {
      used.add(key);
      return storage().getItem(key);
    },
    setItem(key, value) {
      used.add(key);
      storage().setItem(key, value);
    },
    removeItem(key) {
      used.add(key);
      storage().removeItem(key);
    },
    holdsRecord() {
      return [...used].some((key) => storage().getItem(key) !== null);
    },
    forget() {
      for (const key of used) storage().removeItem(key);
    },
  };
}

export const sessionStore = createSessionStore(() => window.localStorage);
