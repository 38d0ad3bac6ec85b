// Tavro: assembles the shell (plugins, states, dispatcher, setup step), has the application
// context built, and runs.

#include <malloc.h>

#include <memory>
#include <vector>

#include "app/dispatcher.h"
#include "app/setup.h"
#include "app/states.h"
#include "config/create_context.h"
#include "config/page_assets.h"
#include "shell/core/builder.h"
#include "shell/core/fatal.h"
#include "shell/plugins/plugins.h"
#ifdef TAVRO_TEST_BUILD
#include "shell/testing/test_control.h"
#endif

namespace {

std::vector<std::unique_ptr<shell::Plugin>> core_plugins() {
  std::vector<std::unique_ptr<shell::Plugin>> plugins;
  plugins.push_back(shell::plugins::make_window_plugin());
  plugins.push_back(shell::plugins::make_event_plugin());
  return plugins;
}

}  // namespace

int main() {
  // glibc raises both thresholds to the largest block freed so far (the page's files, decoded
  // at start-up, are up to half a megabyte each), and from then on keeps about a megabyte of
  // freed heap for the run. Held at their defaults, freed memory goes back.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  mallopt(M_TRIM_THRESHOLD, 128 * 1024);
  shell::Builder builder =
      shell::Builder(core_plugins())
          .plugin(shell::plugins::make_dialog_plugin())
          .plugin(shell::plugins::make_fs_plugin())
          .plugin(shell::plugins::make_opener_plugin(true))
          .plugin(shell::plugins::make_updater_plugin(config::updater_settings(), config::kVersion))
          .plugin(shell::plugins::make_process_plugin())
          .manage(std::make_shared<app::MediaControlsState>())
          .manage(std::make_shared<app::DiscordState>())
          .invoke_handler(app::handle_invoke)
          .setup(app::setup_app)
#ifdef TAVRO_TEST_BUILD
          .observe(shell::connect_test_control)
#endif
      ;

  shell::Context context = config::create_context_on_thread(config::page_assets());

  auto code = std::move(builder).run(std::move(context));
  if (!code) shell::fatal("error while running the tavro application: " + code.error().message);
  return code.value();
}
