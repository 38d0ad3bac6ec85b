import { useRef, type MouseEvent } from "react";

// A dialog's dimmed overlay closes it only when the press and the release
// both land on the overlay itself: a text selection dragged out of a field
// ends with a click on the overlay too, and must not throw the dialog away.
export function useOverlayClose(close: () => void) {
  const pressed = useRef(false);
  const released = useRef(false);
  return {
    onMouseDown: (e: MouseEvent<HTMLElement>) => {
      pressed.current = e.target === e.currentTarget;
      released.current = false;
    },
    onMouseUp: (e: MouseEvent<HTMLElement>) => {
      released.current = e.target === e.currentTarget;
    },
    onClick: (e: MouseEvent<HTMLElement>) => {
      const onOverlay = pressed.current && released.current && e.target === e.currentTarget;
      pressed.current = false;
      released.current = false;
      if (onOverlay) close();
    },
  };
}
