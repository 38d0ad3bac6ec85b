import { Buffer } from "buffer/";

// The tag reader is written for Node and reaches for Buffer as a global; the
// web view has none. Loaded ahead of the reader so it is there at its load.
const scope = globalThis as { Buffer?: unknown };
if (scope.Buffer === undefined) scope.Buffer = Buffer;
