import { afterEach } from "vitest";
import { cleanup, configure } from "@testing-library/react";

// Waits end when their condition holds; the default second is too short for a loaded machine,
// where a round trip to the loopback bridge double can take longer.
configure({ asyncUtilTimeout: 10000 });

afterEach(() => {
  cleanup();
});
