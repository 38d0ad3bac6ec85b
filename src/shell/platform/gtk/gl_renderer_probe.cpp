/*
 * Finds whether any EGL device renders in hardware. probe_gl_renderer lists devices through EGL
 * extension functions and counts Mesa's software device as software without opening it. For every
 * other device it makes a surfaceless GLES 2 context to read the renderer string, which
 * is_software_renderer matches against known CPU rasteriser names. When a device query fails, the
 * answer is hardware with a reason, which leaves WebKit its own choice. detail collects one
 * finding per device, joined by "; ".
 */
#include "shell/platform/gtk/gl_renderer_probe.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace shell::platform::gtk {

namespace {

constexpr unsigned kGlRenderer = 0x1F01;  // GL_RENDERER
using GetString = const unsigned char* (*)(unsigned);

// Matches whole entries of a space-separated list: "EGL_KHR_no_config_context_x" does not satisfy
// "EGL_KHR_no_config_context". A null list has nothing in it.
bool has_extension(const char* list, const char* name) {
  if (!list) return false;
  const std::size_t length = std::strlen(name);
  // Searching again from at + 1 finds later occurrences after a partial match.
  for (const char* at = std::strstr(list, name); at; at = std::strstr(at + 1, name)) {
    const bool starts = at == list || at[-1] == ' ';
    const bool ends = at[length] == '\0' || at[length] == ' ';
    if (starts && ends) return true;
  }
  return false;
}

// The renderer of a GLES context made on the device, without a surface; empty when none can be made.
std::string renderer_of(EGLDeviceEXT device, PFNEGLGETPLATFORMDISPLAYEXTPROC get_display) {
  EGLDisplay display = get_display(EGL_PLATFORM_DEVICE_EXT, device, nullptr);
  if (display == EGL_NO_DISPLAY) return {};
  if (!eglInitialize(display, nullptr, nullptr)) return {};
  std::string renderer;
  const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
  // Both extensions are needed: one allows a context without a config, the other allows making it
  // current without any surface.
  if (has_extension(extensions, "EGL_KHR_surfaceless_context") &&
      has_extension(extensions, "EGL_KHR_no_config_context") && eglBindAPI(EGL_OPENGL_ES_API)) {
    // Asks for a GLES 2 context.
    const EGLint attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context != EGL_NO_CONTEXT) {
      if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        // glGetString is looked up through EGL; when it can't be found, the renderer stays empty.
        auto get_string = reinterpret_cast<GetString>(eglGetProcAddress("glGetString"));
        const unsigned char* text = get_string ? get_string(kGlRenderer) : nullptr;
        if (text) renderer = reinterpret_cast<const char*>(text);
        // Released before the context is destroyed, so no context is left current on this thread.
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      }
      eglDestroyContext(display, context);
    }
  }
  // Runs on every path after a successful initialise, whether or not a context was made.
  eglTerminate(display);
  return renderer;
}

}  // namespace

// A case-sensitive substring match, so a string such as "llvmpipe (LLVM ...)" counts as software.
bool is_software_renderer(const std::string& renderer) {
  for (const char* name : {"llvmpipe", "softpipe", "swrast", "SwiftShader", "lavapipe", "Software Rasterizer"}) {
    if (renderer.find(name) != std::string::npos) return true;
  }
  return false;
}

GlRendererFacts probe_gl_renderer() {
#ifdef TAVRO_TEST_BUILD
  // The window's tests ask for either answer on a machine that has only one.
  if (const char* renderer = std::getenv("TAVRO_TEST_GL_RENDERER"); renderer && *renderer) {
    return {!is_software_renderer(renderer), renderer};
  }
#endif
  auto query_devices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
  auto device_string = reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(eglGetProcAddress("eglQueryDeviceStringEXT"));
  auto get_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  // Without the device extensions there is nothing to ask, so the answer is hardware and WebKit
  // keeps its own choice.
  if (!query_devices || !device_string || !get_display) return {true, "EGL lists no devices"};
  EGLint count = 0;
  // The first call only counts the devices; the second fills the list and may update the count.
  if (!query_devices(0, nullptr, &count) || count <= 0) return {true, "EGL lists no devices"};
  std::vector<EGLDeviceEXT> devices(static_cast<std::size_t>(count));
  if (!query_devices(count, devices.data(), &count)) return {true, "EGL lists no devices"};

  // Starts false, and any single device that renders in hardware turns it true.
  GlRendererFacts facts{false, ""};
  for (EGLint i = 0; i < count; ++i) {
    const char* extensions = device_string(devices[static_cast<std::size_t>(i)], EGL_EXTENSIONS);
    // Each device adds one finding, separated by "; ".
    if (!facts.detail.empty()) facts.detail += "; ";
    // Mesa marks its CPU device as such; there is nothing to ask it.
    if (has_extension(extensions, "EGL_MESA_device_software")) {
      facts.detail += "software device";
      continue;
    }
    std::string renderer = renderer_of(devices[static_cast<std::size_t>(i)], get_display);
    facts.detail += renderer.empty() ? "a device without a GLES context" : renderer;
    // A device that a driver claims but that gives no context is taken at its word.
    if (renderer.empty() || !is_software_renderer(renderer)) facts.hardware = true;
  }
  return facts;
}

}  // namespace shell::platform::gtk
