/*
 * Builds the application's shell::Context: one frameless, transparent main window of 1280×800 with
 * a minimum of 980×640, the security settings, the dev server URL and frontend folder, the bundle
 * icons, the updater plugin settings, the package details and a permission authority. Both the dev
 * URL and the version string are parsed, and a parse error ends the build with that error.
 * create_context wraps build() so that thrown exceptions come back as internal errors instead of
 * escaping. In test builds an environment variable can force a failure.
 */
#include "config/create_context.h"

#include <cstdlib>
#include <new>

#include "build_settings.h"
#include "config/app_icon.h"
#include "shell/permissions/permission_authority.h"

namespace config {

// Produces an object with a one-entry endpoints array, the public key, and a Windows install mode
// of "passive".
shell::Json updater_settings() {
  shell::Json updater = shell::Json::object();
  updater["endpoints"] = shell::Json::array({settings::kUpdaterEndpoint});
  updater["pubkey"] = settings::kUpdaterPubkey;
  updater["windows"] = shell::Json{{"installMode", "passive"}};
  return updater;
}

namespace {

shell::Result<shell::Context> build(const shell::AssetTable& assets) {
  shell::ApplicationConfig app;
  app.product_name = "Tavro";
  app.version = kVersion;
  app.identifier = "com.zarvik.music";

  shell::WindowConfig main;
  // The setup tests show that setup ends the process when no window with this label exists.
  main.label = "main";
  main.url = "index.html";
  main.title = "Tavro";
  main.width = 1280;
  main.height = 800;
  main.min_width = 980;
  main.min_height = 640;
  main.decorations = false;
  main.transparent = true;
  app.windows.push_back(std::move(main));

  // A scope of "**" is added, but the asset protocol itself is switched off just below.
  app.security.asset_protocol_scope.push_back("**");
  // Resetting both optional CSP values leaves no content security policy configured.
  app.security.csp.reset();
  app.security.dev_csp.reset();
  app.security.asset_protocol_enabled = false;
  app.security.pattern = "brownfield";
  app.security.freeze_prototype = false;

  auto dev_url = shell::parse_url(settings::kDevServerUrl);
  if (!dev_url) return dev_url.error();
  app.build.dev_url = std::move(dev_url.value());
  app.build.frontend_dist = "../dist";

  app.bundle.icons = {"icons/icon.ico", "icons/icon.png"};

  app.plugins.emplace("updater", updater_settings());

  shell::Context context;
  context.config = std::move(app);
  context.assets = &assets;
  context.window_icon_png = app_icon_png();

  // The same kVersion string that is stored as `app.version` must parse as a semantic version
  // here.
  auto version = shell::parse_semantic_version(kVersion);
  if (!version) return version.error();
  context.package = shell::PackageDetails{"Tavro", std::move(version.value()), "zarvik", "Tavro desktop music player",
                                          "zarvik-music"};
  context.authority = shell::permissions::make_main_authority();
  // Missing authority is reported as an internal error instead of returning a context without one.
  if (!context.authority) return shell::make_error(shell::ErrorKind::internal, "no permission authority");
  return context;
}

}  // namespace

shell::Result<shell::Context> create_context(const shell::AssetTable& assets) {
#ifdef TAVRO_TEST_BUILD
  // Only test builds check this, and only the exact value "1" forces the failure.
  if (const char* fail = std::getenv("TAVRO_TEST_FAIL_CONTEXT"); fail && std::string_view(fail) == "1") {
    return shell::make_error(shell::ErrorKind::internal, "forced failure (TAVRO_TEST_FAIL_CONTEXT)");
  }
#endif
  try {
    return build(assets);
  } catch (const std::bad_alloc&) {
    return shell::make_error(shell::ErrorKind::internal, "out of memory");
  } catch (const std::exception& error) {
    return shell::make_error(shell::ErrorKind::internal, error.what());
  }
}

}  // namespace config
