import type { SyntheticEvent } from "react";

// A moved or deleted picture leaves its box empty rather than a broken-image mark.
// React reuses the element when the next track comes, so the hiding lasts only
// until the element is given another address (that one gets its own chance) or
// a picture does load in it after all.
export function hideBrokenImage(event: SyntheticEvent<HTMLImageElement>): void {
  const img = event.currentTarget;
  img.style.display = "none";
  const brokenSrc = img.getAttribute("src");
  const show = () => {
    watcher.disconnect();
    img.removeEventListener("load", show);
    img.style.removeProperty("display");
  };
  const watcher = new MutationObserver(() => {
    if (img.getAttribute("src") !== brokenSrc) show();
  });
  watcher.observe(img, { attributes: true, attributeFilter: ["src"] });
  img.addEventListener("load", show);
}
