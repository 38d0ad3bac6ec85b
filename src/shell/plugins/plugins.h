#pragma once
// Factories of the shell's plugins; the builder registers what these return.

#include <memory>
#include <string>

#include "shell/core/json.h"
#include "shell/core/plugin.h"

namespace shell::plugins {

// Window buttons and the drag region: minimize, toggle_maximize, close, start_dragging,
// internal_toggle_maximize; injects the drag-region press handling.
std::unique_ptr<shell::Plugin> make_window_plugin();
// listen / unlisten / emit over AppHandle's listener registry.
std::unique_ptr<shell::Plugin> make_event_plugin();
// The native open dialog; picked paths join the fs and local-file scopes.
std::unique_ptr<shell::Plugin> make_dialog_plugin();
// Whole-file reads within the fs scopes, answered as raw bytes.
std::unique_ptr<shell::Plugin> make_fs_plugin();
// Opening addresses with the default handler; with intercept_links, link clicks that
// would open a new window are handed to it instead of the web view.
std::unique_ptr<shell::Plugin> make_opener_plugin(bool intercept_links);
// Update check, signed download and installation. updater_settings is the "updater"
// block: {"endpoints": [url], "pubkey": base64 of the minisign public key file}.
std::unique_ptr<shell::Plugin> make_updater_plugin(shell::Json updater_settings, std::string current_version);
// restart.
std::unique_ptr<shell::Plugin> make_process_plugin();

}  // namespace shell::plugins
