import { StrictMode } from "react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { App } from "./App";
import "./styles.css";
import { holdFramesWhereCpuDraws } from "./styles/heldFrames";

holdFramesWhereCpuDraws();

// Rendered within this task, so the session is asked before the first frame rather than after it.
const root = createRoot(document.getElementById("root") as HTMLElement);
flushSync(() =>
  root.render(
    <StrictMode>
      <App />
    </StrictMode>,
  ),
);
