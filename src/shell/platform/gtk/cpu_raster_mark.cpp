#include "shell/platform/gtk/cpu_raster_mark.h"

namespace shell::platform::gtk {

std::string cpu_raster_mark_script() {
  // WebKit runs document-start scripts once the root element exists.
  return std::string("document.documentElement.classList.add(\"") + kCpuRasterClass + "\");";
}

}  // namespace shell::platform::gtk
