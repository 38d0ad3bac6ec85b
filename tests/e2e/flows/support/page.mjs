// What a user does in the page, done through the control socket: typing into React's
// controlled inputs and clicking what is on screen.

// The native setter and an "input" event are what React's change tracking listens for.
export function typeInto(run, selector, value) {
  return run.evalBody(`
    const input = document.querySelector(${JSON.stringify(selector)});
    if (!input) throw new Error("no input " + ${JSON.stringify(selector)});
    input.focus();
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, ${JSON.stringify(value)});
    input.dispatchEvent(new Event("input", { bubbles: true }));
    return input.value;`);
}

/** Clicks the first visible, enabled element matching `selector` (whose text contains `text`, if given). */
export function click(run, selector, text = null) {
  return run.evalBody(`
    const wanted = ${JSON.stringify(text)};
    const target = [...document.querySelectorAll(${JSON.stringify(selector)})].find(
      (el) => (wanted === null || el.textContent.includes(wanted)) && el.getClientRects().length > 0 && !el.disabled,
    );
    if (!target) return false;
    target.scrollIntoView({ block: "center" });
    target.click();
    return true;`);
}

/** The texts of every element matching `selector`. */
export function texts(run, selector) {
  return run.evalInPage(`[...document.querySelectorAll(${JSON.stringify(selector)})].map((el) => el.textContent)`);
}

/** The state of the page's audio element, or null without one. */
export function audioState(run) {
  return run.evalInPage(`(() => {
    const a = document.querySelector("audio");
    return a && { src: a.src, paused: a.paused, ended: a.ended, currentTime: a.currentTime, duration: a.duration, readyState: a.readyState, error: a.error && a.error.code };
  })()`);
}
