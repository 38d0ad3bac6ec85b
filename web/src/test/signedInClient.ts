// The client library as page tests meet it: one account already signed in, a library that
// answers at once with `rows`, and a sign-out that tells the listeners as the client does.
// The real client against the real backend runs in the browser specs.
type Listener = (event: string, session: unknown) => void;

export interface SignedInState {
  rows: unknown[];
  listeners: Listener[];
  signOuts: number;
}

export function signedInClient(email: string, username: string) {
  const state: SignedInState = { rows: [], listeners: [], signOuts: 0 };
  const session = { user: { email, user_metadata: { username } } };
  const auth = {
    getSession: async () => ({ data: { session }, error: null }),
    onAuthStateChange: (listener: Listener) => {
      state.listeners.push(listener);
      return { data: { subscription: { unsubscribe: () => (state.listeners = state.listeners.filter((l) => l !== listener)) } } };
    },
    signOut: async () => {
      state.signOuts++;
      state.listeners.forEach((l) => l("SIGNED_OUT", null));
      return { error: null };
    },
  };
  const from = () => {
    const builder = {
      select: () => builder,
      or: () => {
        const query = { order: () => query, range: async () => ({ data: state.rows, error: null }) };
        return query;
      },
    };
    return builder;
  };
  return { state, client: { auth, from } };
}
