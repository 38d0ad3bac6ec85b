// Whole-file reads for files the user picked (or the call's scope allows).

#include <thread>

#include "shell/core/app_handle.h"
#include "shell/ipc/args.h"
#include "shell/plugins/fs/fs_scope_check.h"
#include "shell/plugins/fs/read_whole_file.h"
#include "shell/plugins/plugins.h"

namespace shell::plugins {
namespace {

class FsPlugin final : public Plugin {
 public:
  std::string name() const override { return "fs"; }

  bool invoke(AppHandle& app, const std::string& command, Invoke& call) override {
    if (command != "read_file") return false;
    auto path_text = string_arg(call.args, command, "path");
    if (!path_text) {
      call.responder->reject(path_text.error());
      return true;
    }
    // The scope would judge the whole text but the file system reads only up to a NUL.
    if (path_text.value().find('\0') != std::string::npos) {
      call.responder->reject(invalid_arg(command, "path", "a path may not hold a NUL character"));
      return true;
    }
    std::filesystem::path path(path_text.value());
    if (!fs_path_allowed(app.fs_scope(), call.scope, path)) {
      call.responder->reject(make_error(ErrorKind::scope_denied, "forbidden path: " + path_text.value()));
      return true;
    }
    // Audio files run to tens of megabytes; keep the disk off the main loop.
    auto responder = call.responder;
    try {
      std::thread([path, responder] {
        auto contents = read_whole_file(path);
        if (contents)
          responder->resolve_buffer(std::move(contents).value());
        else
          responder->reject(contents.error());
      }).detach();
    } catch (const std::system_error& e) {
      responder->reject(make_error(ErrorKind::internal, std::string("cannot start the file read: ") + e.what()));
    }
    return true;
  }
};

}  // namespace

std::unique_ptr<Plugin> make_fs_plugin() { return std::make_unique<FsPlugin>(); }

}  // namespace shell::plugins
