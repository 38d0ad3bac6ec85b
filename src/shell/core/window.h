#pragma once
// A shell window with its web view, as the rest of the native side sees it.

#include <cstdint>
#include <optional>
#include <string>

#include "shell/core/result.h"

namespace shell {

// The platform's native window id: the X11 window id on X11, the wl_surface on Wayland.
using NativeWindowHandle = std::uintptr_t;

class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  virtual void minimize() = 0;
  virtual void toggle_maximize() = 0;
  virtual bool is_maximized() const = 0;
  virtual void close() = 0;
  // Starts an interactive move with the pointer button that is down now.
  virtual Result<void> start_dragging() = 0;
  virtual Result<NativeWindowHandle> native_handle() const = 0;
  // Runs a script in this window's web view (main thread only).
  virtual void eval_script(const std::string& script) = 0;
};

}  // namespace shell
