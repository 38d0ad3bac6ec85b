import { useState, type KeyboardEvent } from "react";
import { supabase } from "../../backend/supabase";
import { retryAfterNotes } from "../../backend/retryAfter";
import { boundUsername, toPseudoEmail } from "./account";
import { authFailureOf, authFailureText, type AuthFailure } from "./authFailure";

type Mode = "signin" | "signup";

const TEXTS: Record<Mode, { kicker: string; heading: string; subtitle: string; submit: string; question: string; link: string; failure: string }> = {
  signin: {
    kicker: "WELCOME BACK",
    heading: "Enter your space",
    subtitle: "Jelentkezz be a folytatáshoz.",
    submit: "Belépés a könyvtárba",
    question: "Nincs még fiókod?",
    link: "Regisztrálj",
    failure: "Hibás név vagy jelszó.",
  },
  signup: {
    kicker: "NEW LISTENER",
    heading: "Make it yours",
    subtitle: "Hozz létre saját zenei könyvtárat.",
    submit: "Fiók létrehozása",
    question: "Van már fiókod?",
    link: "Jelentkezz be",
    failure: "Nem sikerült regisztrálni (talán foglalt a név?).",
  },
};

export interface LoginProps {
  accentColor: string;
}

export function Login({ accentColor }: LoginProps) {
  const [mode, setMode] = useState<Mode>("signin");
  const [usernameInput, setUsernameInput] = useState("");
  const [passwordInput, setPasswordInput] = useState("");
  const [errorText, setErrorText] = useState("");
  const [busy, setBusy] = useState(false);

  async function submit() {
    if (usernameInput.trim() === "" || passwordInput === "") {
      setErrorText("Add meg a nevet és a jelszót.");
      return;
    }
    const sentMode = mode;
    setErrorText("");
    setBusy(true);
    const email = toPseudoEmail(usernameInput);
    let failure: AuthFailure | null;
    try {
      const { error } =
        sentMode === "signin"
          ? await supabase.auth.signInWithPassword({ email, password: passwordInput })
          : await supabase.auth.signUp({
              email,
              password: passwordInput,
              options: { data: { username: boundUsername(usernameInput) } },
            });
      const retryAfter = retryAfterNotes.take();
      failure = error ? authFailureOf(error, email, retryAfter) : null;
    } catch (thrown) {
      failure = authFailureOf(thrown, email);
    }
    setBusy(false);
    if (failure) setErrorText(authFailureText(failure, TEXTS[sentMode].failure));
  }

  function onKeyDown(event: KeyboardEvent<HTMLInputElement>) {
    if (event.key === "Enter") void submit();
  }

  function switchMode() {
    setMode(mode === "signin" ? "signup" : "signin");
    setErrorText("");
  }

  const texts = TEXTS[mode];
  return (
    <div className="login-screen">
      <div className="login-atmosphere" aria-hidden="true">
        <span className="login-orbit login-orbit-one"></span>
        <span className="login-orbit login-orbit-two"></span>
      </div>
      <div className="login-box">
        <section className="login-brand-panel">
          <span className="login-kicker">PERSONAL AUDIO LIBRARY</span>
          <h1 className="login-title" style={{ color: accentColor }}>
            Ta
            <br />
            vrora
          </h1>
          <p className="login-brand-copy">A quiet place for your loudest ideas.</p>
          <div className="login-signal">
            <span style={{ background: accentColor }}></span> <span></span> <span></span> <span></span> <span></span>
          </div>
          <p className="login-brand-note">Your collection, your atmosphere, your next track.</p>
        </section>
        <section className="login-form-panel">
          <span className="login-form-kicker">{texts.kicker}</span>
          <h2>{texts.heading}</h2>
          <p className="login-subtitle">{texts.subtitle}</p>
          <label className="login-label" htmlFor="username">
            Felhasználónév
          </label>
          <input
            id="username"
            className="modal-input"
            type="text"
            placeholder="pl. alex"
            value={usernameInput}
            onChange={(e) => setUsernameInput(e.target.value)}
            onKeyDown={onKeyDown}
          />
          <label className="login-label" htmlFor="password">
            Jelszó
          </label>
          <input
            id="password"
            className="modal-input"
            type="password"
            placeholder="••••••••"
            value={passwordInput}
            onChange={(e) => setPasswordInput(e.target.value)}
            onKeyDown={onKeyDown}
          />
          {errorText !== "" && <p className="login-error">{errorText}</p>}
          <button
            type="button"
            className="btn btn-primary login-submit"
            style={{ background: accentColor }}
            disabled={busy}
            onClick={() => void submit()}
          >
            {busy ? "..." : texts.submit}
          </button>
          <p className="login-switch">
            {texts.question}{" "}
            <span style={{ color: accentColor }} onClick={switchMode}>
              {texts.link}
            </span>
          </p>
        </section>
      </div>
    </div>
  );
}
