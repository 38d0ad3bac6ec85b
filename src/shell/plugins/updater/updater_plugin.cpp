// Update check, signed download and installation.

#include "shell/app_handle.h"
#include "shell/plugins/plugins.h"

namespace shell::plugins {
namespace {

class UpdaterPlugin final : public Plugin {
 public:
  UpdaterPlugin(Json settings, std::string current_version)
      : settings_(std::move(settings)), current_version_(std::move(current_version)) {}
  std::string name() const override { return "updater"; }
  bool invoke(AppHandle&, const std::string&, Invoke&) override { return false; }

 private:
  Json settings_;
  std::string current_version_;
};

}  // namespace

std::unique_ptr<Plugin> make_updater_plugin(Json updater_settings, std::string current_version) {
  return std::make_unique<UpdaterPlugin>(std::move(updater_settings), std::move(current_version));
}

}  // namespace shell::plugins
