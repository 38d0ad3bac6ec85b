import heldFrames from "./motion-frames.css?inline";

/**
 * The class the shell gives the root element, before any of the page's scripts run, when the
 * machine has only a CPU rasteriser (whether or not WebKit then composites: later releases do).
 */
export const CPU_RASTER_CLASS = "cpu-raster";

/**
 * Where a CPU rasteriser draws the page, the endless decorative animations run as held frames:
 * keyframes of the same names, later in the document, so they replace the smooth ones and the
 * animated elements repaint a few times a second instead of every display frame. Elsewhere the
 * smooth keyframes stand.
 */
export function holdFramesWhereCpuDraws(doc: Document = document): void {
  if (!doc.documentElement.classList.contains(CPU_RASTER_CLASS)) return;
  const style = doc.createElement("style");
  style.id = "held-frames";
  style.textContent = heldFrames;
  doc.head.append(style);
}
