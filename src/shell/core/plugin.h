#pragma once
// A shell plugin: a named group of "plugin:<name>|<command>" commands, plus optional
// scripts that the shell adds to every page of the app's own origin.

#include <string>
#include <vector>

#include "shell/ipc/invoke.h"

namespace shell {

class AppHandle;

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string name() const = 0;
  virtual std::vector<std::string> init_scripts() const { return {}; }
  // Once, when the app runs, before any window exists.
  virtual void setup(AppHandle&) {}
  // `command` is the part after "plugin:<name>|". Return false for a command the plugin
  // does not have; the bridge then rejects the call. Otherwise answer through call.responder
  // (now or later, from any thread).
  virtual bool invoke(AppHandle& app, const std::string& command, Invoke& call) = 0;
};

}  // namespace shell
