import type { SyntheticEvent } from "react";

// A moved or deleted picture leaves its box empty rather than a broken-image mark.
export function hideBrokenImage(event: SyntheticEvent<HTMLImageElement>): void {
  event.currentTarget.style.display = "none";
}
