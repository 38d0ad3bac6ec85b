/*
 * Holds the configuration record the shell reads, from window and security settings to build,
 * bundle and plugin blocks. It also has the Url and SemanticVersion types, which have parsers and
 * text() printers in config.cpp. Fields left unset keep the defaults written here.
 */
#pragma once
// The application's configuration record, as the shell reads it. Values are set by the
// program's create_context; the defaults here are the shell's own.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "shell/core/json.h"
#include "shell/core/result.h"

namespace shell {

// One window to open. The "main" label is the one window the temporary command authority serves.
struct WindowConfig {
  std::string label = "main";
  // A page of the embedded assets that the window loads.
  std::string url = "index.html";  // a page of the embedded assets
  std::string title = "Tavro shell";
  int width = 800;
  int height = 600;
  // An unset bound leaves that size unconstrained.
  std::optional<int> min_width, min_height;
  std::optional<int> max_width, max_height;
  bool decorations = true;
  bool transparent = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool visible = true;
  bool focus = true;
  bool maximized = false;
  bool fullscreen = false;
  bool center = false;
  bool shadow = true;
  bool skip_taskbar = false;
  bool drag_drop = true;
};

struct SecurityConfig {
  std::optional<std::string> csp;
  std::optional<std::string> dev_csp;
  std::vector<std::string> asset_protocol_scope;
  // The asset protocol is off unless a create_context turns it on.
  bool asset_protocol_enabled = false;
  std::string pattern = "brownfield";
  bool freeze_prototype = false;
  std::vector<std::string> capabilities;
};

struct Url {
  std::string scheme;
  std::string host;
  // Zero means the URL named no port; text() then prints none.
  std::uint16_t port = 0;
  std::string path = "/";
  std::string text() const;
};
Result<Url> parse_url(const std::string& text);

struct BuildConfig {
  // Unset when there is no development server address.
  std::optional<Url> dev_url;
  std::string frontend_dist;
};

struct BundleConfig {
  std::vector<std::string> icons;
};

struct ApplicationConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  SecurityConfig security;
  BuildConfig build;
  BundleConfig bundle;
  // Per-plugin settings blocks, stored as JSON under a string key.
  std::map<std::string, Json> plugins;
};

struct SemanticVersion {
  std::uint64_t major = 0, minor = 0, patch = 0;
  // An empty pre or build means none; text() then drops its '-' or '+'.
  std::string pre, build;
  std::string text() const;
};
Result<SemanticVersion> parse_semantic_version(const std::string& text);

struct PackageDetails {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string native_package_name;
};

}  // namespace shell
