#pragma once
// Whether this machine has a GL renderer of a real GPU, asked of EGL the way WebKit's
// compositor would find one.

#include <string>

namespace shell::platform::gtk {

struct GlRendererFacts {
  // True when at least one EGL device renders in hardware, or when EGL cannot say (then the
  // web view keeps WebKit's own choice).
  bool hardware = true;
  // What was found, for the logs of whoever asks: the renderer strings or why there are none.
  std::string detail;
};

GlRendererFacts probe_gl_renderer();

// Renderer strings of Mesa's and others' CPU rasterisers.
bool is_software_renderer(const std::string& renderer);

}  // namespace shell::platform::gtk
