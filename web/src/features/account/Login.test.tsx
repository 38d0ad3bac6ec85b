import { beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render } from "@testing-library/react";

const auth = vi.hoisted(() => ({
  signInWithPassword: vi.fn(),
  signUp: vi.fn(),
}));
vi.mock("../../backend/supabase", () => ({ supabase: { auth } }));
const retryAfter = vi.hoisted(() => ({ take: vi.fn((): number | null => null) }));
vi.mock("../../backend/retryAfter", () => ({ retryAfterNotes: retryAfter }));
vi.mock("../../backend/buildSettings", () => ({ PSEUDO_EMAIL_DOMAIN: "users.test" }));

import { AuthApiError, AuthRetryableFetchError } from "@supabase/supabase-js";
import { Login } from "./Login";

function setup() {
  const view = render(<Login accentColor="#ff0000" />);
  const q = <T extends Element>(s: string) => view.container.querySelector<T>(s)!;
  const type = (name: string, password: string) => {
    fireEvent.change(q("#username"), { target: { value: name } });
    fireEvent.change(q("#password"), { target: { value: password } });
  };
  const submit = async () => {
    await act(async () => {
      fireEvent.click(q(".login-submit"));
    });
  };
  return { ...view, q, type, submit };
}

beforeEach(() => {
  auth.signInWithPassword.mockReset().mockResolvedValue({ error: null });
  auth.signUp.mockReset().mockResolvedValue({ error: null });
  retryAfter.take.mockReset().mockReturnValue(null);
});

describe("Login", () => {
  it("draws the brand and the sign-in texts", () => {
    const { q, container } = setup();
    expect(q<HTMLElement>(".login-title").style.color).toBe("rgb(255, 0, 0)");
    expect(q(".login-title").innerHTML).toBe("Ta<br>vrora");
    expect(container.querySelectorAll(".login-signal > span")).toHaveLength(5);
    expect(q(".login-signal").textContent).toBe("    ");
    expect(q(".login-form-kicker").textContent).toBe("WELCOME BACK");
    expect(q("h2").textContent).toBe("Enter your space");
    expect(q(".login-submit").textContent).toBe("Belépés a könyvtárba");
    expect(q(".login-switch").textContent).toBe("Nincs még fiókod? Regisztrálj");
    expect(q("#username").getAttribute("placeholder")).toBe("pl. alex");
  });

  it("signs in with the pseudo address of the trimmed, lower-cased name", async () => {
    const { type, submit } = setup();
    type("  ALEX ", " pw ");
    await submit();
    expect(auth.signInWithPassword).toHaveBeenCalledWith({ email: "alex@users.test", password: " pw " });
  });

  it("signs up keeping the name's letter case in the metadata", async () => {
    const { type, submit, q } = setup();
    fireEvent.click(q(".login-switch span"));
    expect(q(".login-submit").textContent).toBe("Fiók létrehozása");
    type("  Alex ", "secret");
    await submit();
    expect(auth.signUp).toHaveBeenCalledWith({
      email: "alex@users.test",
      password: "secret",
      options: { data: { username: "Alex" } },
    });
  });

  it.each([
    ["   ", "pw"],
    ["alex", ""],
  ])("refuses name %j with password %j", async (name, password) => {
    const { type, submit, q } = setup();
    type(name, password);
    await submit();
    expect(q(".login-error").textContent).toBe("Add meg a nevet és a jelszót.");
    expect(auth.signInWithPassword).not.toHaveBeenCalled();
  });

  it("sends a password of spaces unchanged", async () => {
    const { type, submit } = setup();
    type("alex", "   ");
    await submit();
    expect(auth.signInWithPassword).toHaveBeenCalledWith({ email: "alex@users.test", password: "   " });
  });

  it.each([
    ["signin", { error: { message: "bad" } }, "Hibás név vagy jelszó."],
    ["signup", { error: { message: "taken" } }, "Nem sikerült regisztrálni (talán foglalt a név?)."],
    ["signin", "throws", "Hibás név vagy jelszó."],
  ] as const)("shows the %s failure text", async (mode, answer, text) => {
    const { type, submit, q } = setup();
    if (mode === "signup") fireEvent.click(q(".login-switch span"));
    const call = mode === "signup" ? auth.signUp : auth.signInWithPassword;
    if (answer === "throws") call.mockRejectedValue(new Error("offline"));
    else call.mockResolvedValue(answer);
    type("alex", "pw");
    await submit();
    expect(q(".login-error").textContent).toBe(text);
    expect(q<HTMLInputElement>("#username").value).toBe("alex");
    expect(q<HTMLButtonElement>(".login-submit").disabled).toBe(false);
  });

  const LONG_NAME = "300 letters";
  const nameOf = (label: string) => (label === LONG_NAME ? "a".repeat(300) : label);
  const TOO_MANY = "Túl sok próbálkozás. Várj egy kicsit, és próbáld újra.";
  const UNREACHABLE = "A szolgáltatás nem érhető el. Ellenőrizd a kapcsolatot, és próbáld újra.";
  it.each([
    ["signin", "alex", new AuthApiError("Request rate limit reached", 429, "over_request_rate_limit"), null, TOO_MANY],
    ["signup", "alex", new AuthApiError("Request rate limit reached", 429, "over_request_rate_limit"), null, TOO_MANY],
    ["signin", "alex", new AuthApiError("Request rate limit reached", 429, "over_request_rate_limit"), 42, "Túl sok próbálkozás. Próbáld újra 42 másodperc múlva."],
    ["signin", "alex", new AuthApiError("Request rate limit reached", 429, "over_request_rate_limit"), 600, "Túl sok próbálkozás. Próbáld újra 10 perc múlva."],
    [
      "signup",
      "alex",
      new AuthApiError("For security purposes, you can only request this after 42 seconds.", 429, "over_email_send_rate_limit"),
      null,
      "Túl sok próbálkozás. Próbáld újra 42 másodperc múlva.",
    ],
    ["signin", "alex", new AuthRetryableFetchError("Failed to fetch", 0), null, UNREACHABLE],
    ["signup", "alex", new AuthRetryableFetchError("Failed to fetch", 0), null, UNREACHABLE],
    ["signin", "alex", new AuthRetryableFetchError("Bad Gateway", 502), null, UNREACHABLE],
    ["signup", LONG_NAME, new AuthApiError("Unable to validate email address: invalid format", 400, "validation_failed"), null, "Túl hosszú a név. Válassz rövidebbet."],
    ["signup", LONG_NAME, new AuthApiError("Email address is invalid", 400, "email_address_invalid"), null, "Túl hosszú a név. Válassz rövidebbet."],
    // A short name's address refused, or a name taken: no length to blame.
    ["signup", "alex", new AuthApiError("Unable to validate email address: invalid format", 400, "validation_failed"), null, "Nem sikerült regisztrálni (talán foglalt a név?)."],
    ["signup", LONG_NAME, new AuthApiError("User already registered", 422, "user_already_exists"), null, "Nem sikerült regisztrálni (talán foglalt a név?)."],
    ["signin", LONG_NAME, new AuthApiError("Invalid login credentials", 400, "invalid_credentials"), null, "Hibás név vagy jelszó."],
  ] as const)("%s as %s refused with %s (wait %s) says %j", async (mode, name, error, wait, text) => {
    const { type, submit, q } = setup();
    if (mode === "signup") fireEvent.click(q(".login-switch span"));
    const call = mode === "signup" ? auth.signUp : auth.signInWithPassword;
    call.mockResolvedValue({ data: { session: null, user: null }, error });
    retryAfter.take.mockReturnValue(wait);
    type(nameOf(name), "secret-pw");
    await submit();
    expect(q(".login-error").textContent).toBe(text);
    expect(q<HTMLInputElement>("#username").value).toBe(nameOf(name));
    expect(q<HTMLButtonElement>(".login-submit").disabled).toBe(false);
  });

  it("leaves the screen unchanged on a sign-up with neither session nor error", async () => {
    const { type, submit, q, container } = setup();
    fireEvent.click(q(".login-switch span"));
    auth.signUp.mockResolvedValue({ data: { session: null, user: null }, error: null });
    type("alex", "pw");
    await submit();
    expect(container.querySelector(".login-error")).toBeNull();
    expect(q(".login-submit").textContent).toBe("Fiók létrehozása");
  });

  it("shows ... and disables the button while busy; Enter still sends", async () => {
    let finish: (v: unknown) => void = () => {};
    auth.signInWithPassword.mockReturnValue(new Promise((resolve) => (finish = resolve)));
    const { type, q } = setup();
    type("alex", "pw");
    fireEvent.keyDown(q("#password"), { key: "Enter" });
    await act(async () => {});
    expect(q(".login-submit").textContent).toBe("...");
    expect(q<HTMLButtonElement>(".login-submit").disabled).toBe(true);
    fireEvent.keyDown(q("#username"), { key: "Enter" });
    expect(auth.signInWithPassword).toHaveBeenCalledTimes(2);
    await act(async () => finish({ error: null }));
    expect(q(".login-submit").textContent).toBe("Belépés a könyvtárba");
  });

  it("clears the message on a mode switch and keeps the fields", async () => {
    const { type, submit, q, container } = setup();
    type("", "pw");
    await submit();
    expect(container.querySelector(".login-error")).not.toBeNull();
    fireEvent.click(q(".login-switch span"));
    expect(container.querySelector(".login-error")).toBeNull();
    expect(q<HTMLInputElement>("#password").value).toBe("pw");
    expect(q(".login-switch").textContent).toBe("Van már fiókod? Jelentkezz be");
  });
});
