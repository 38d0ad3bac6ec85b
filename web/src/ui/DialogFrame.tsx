import type { CSSProperties, ReactNode } from "react";
import { useOverlayClose } from "./overlayClose";

// A dialog's dimmed overlay and its box: the overlay closes it, a click inside the box never
// reaches the overlay.
export function DialogFrame(props: { className: string; style?: CSSProperties; onClose(): void; children: ReactNode }) {
  const overlay = useOverlayClose(props.onClose);
  return (
    <div className="modal-overlay" {...overlay}>
      <div className={props.className} style={props.style} onClick={(e) => e.stopPropagation()}>
        {props.children}
      </div>
    </div>
  );
}
