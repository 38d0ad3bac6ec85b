import { expect, it, vi } from "vitest";

// The client answers at once, as it does when no session record is stored.
vi.mock("./backend/supabase", () => ({
  supabase: {
    auth: {
      getSession: () => Promise.resolve({ data: { session: null }, error: null }),
      onAuthStateChange: () => ({ data: { subscription: { unsubscribe: () => {} } } }),
    },
  },
}));

// The window draws its first frame after the page's script and its microtasks: that frame must
// already hold the sign-in form, not the loading screen.
it("has the sign-in form in the document before any task runs after the page's script", async () => {
  document.body.innerHTML = '<div id="root"></div>';
  await import("./main");
  for (let i = 0; i < 10; i++) await Promise.resolve();
  expect(document.querySelector(".login-screen #username")).not.toBeNull();
});
