#pragma once
// How the page learns that a CPU rasteriser draws it: a class on its root element, set before
// any of its scripts run. The page then holds its endless animations in steps, which costs such
// a machine a few repaints a second instead of one per display frame.

#include <string>

namespace shell::platform::gtk {

inline constexpr char kCpuRasterClass[] = "cpu-raster";

// A document-start script that sets the class.
std::string cpu_raster_mark_script();

}  // namespace shell::platform::gtk
