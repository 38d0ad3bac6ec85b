import { describe, expect, it } from "vitest";
import { act, fireEvent, render } from "@testing-library/react";
import { Suspense, startTransition, use, useRef } from "react";
import { useLatest } from "./useLatest";

function Wait({ on }: { on: Promise<void> }) {
  use(on);
  return null;
}

// The button reads the ref as a later event does, and shows what it read.
function Latest({ value, until }: { value: number; until: Promise<void> | null }) {
  const ref = useRef(value);
  useLatest(ref, value);
  return (
    <>
      <span>{value}</span>
      <button type="button" onClick={(e) => (e.currentTarget.dataset.read = String(ref.current))}>
        read
      </button>
      {until && <Wait on={until} />}
    </>
  );
}

describe("useLatest", () => {
  it("holds the committed render's value, not that of a render still waiting to commit", async () => {
    const page = (value: number, until: Promise<void> | null) => (
      <Suspense fallback={<p>…</p>}>
        <Latest value={value} until={until} />
      </Suspense>
    );
    const view = render(page(1, null));
    const read = () => {
      const button = view.getByRole("button");
      fireEvent.click(button);
      return [view.container.querySelector("span")!.textContent, button.dataset.read];
    };
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    await act(async () => startTransition(() => view.rerender(page(2, held))));
    // The transition waits on its data: the page still shows 1, and a click reads 1.
    expect(read()).toEqual(["1", "1"]);
    await act(async () => release());
    expect(read()).toEqual(["2", "2"]);
  });
});
