/*
 * Starts the backend service in a fixed order: parse options, start libsodium, tighten file
 * permissions and raise the descriptor limit, then route stop signals to a waiting thread. It then
 * prepares the data directory, loads the token secret, opens the database and ensures its schema,
 * and builds the account, song and object services on that one database. Leftover temporary files
 * are swept and stored addresses refolded before the server binds. The token issuer is set only
 * after binding, because the real port is known only then. After run returns, the signal thread is
 * woken and joined before exit.
 */
#include <signal.h>
#include <sodium.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdio>
#include <thread>

#include "app/options.h"
#include "domain/accounts.h"
#include "domain/songs.h"
#include "http/server.h"
#include "store/data_dir.h"
#include "store/database.h"
#include "store/objects.h"
#include "store/schema.h"

using namespace tavro::backend;

namespace {

// Lifetime of each access token: session_json sets exp to iat plus this value and reports it as
// expires_in.
constexpr int64_t kAccessTokenSeconds = 3600;
// Byte caps passed to Services: one for JSON request bodies, a larger one for stored objects.
constexpr size_t kMaxJsonBody = 1024 * 1024;
constexpr size_t kMaxObjectBytes = 50u * 1024 * 1024;

// Exit code 1 marks a runtime failure; bad command lines exit with 2 instead.
int fail(const std::string& message) {
  std::fprintf(stderr, "tavro-backend: %s\n", message.c_str());
  return 1;
}

std::string url_host(const std::string& host) { return host.find(':') != std::string::npos ? "[" + host + "]" : host; }

}  // namespace

int main(int argc, char** argv) {
  Options defaults;
  defaults.host = "127.0.0.1";
  defaults.port = TAVRO_DEFAULT_PORT;
  defaults.publishable_key = TAVRO_DEFAULT_PUBLISHABLE_KEY;
  // Skips argv[0], the program name.
  auto parsed = parse_options(std::vector<std::string>(argv + 1, argv + argc), defaults);
  if (!parsed.ok()) {
    std::fprintf(stderr, "tavro-backend: %s\n%s", parsed.failure().message.c_str(), usage_text(defaults).c_str());
    return 2;
  }
  const Options options = parsed.value();
  if (options.show_help) {
    std::fputs(usage_text(defaults).c_str(), stdout);
    return 0;
  }
  if (sodium_init() < 0) return fail("libsodium could not be initialised");
  // Password hashes, sessions and objects are nobody else's business.
  umask(077);
  // Every client connection is a descriptor, and idle ones cost little else here: take as many
  // as the system allows this process.
  if (rlimit files{}; getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    // Raises only the soft limit to the hard one; if setrlimit fails, the old limit simply stays.
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }

  // Signals are taken by one waiting thread, which asks the server to stop.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  // Blocking here, before any thread is started, means threads created later inherit the mask, so
  // SIGINT and SIGTERM stay pending until sigwait takes them instead of ending the process.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  // A write to a closed client socket then returns an error instead of killing the process.
  signal(SIGPIPE, SIG_IGN);

  auto layout = prepare_data_dir(options.data_dir, TAVRO_SONGS_BUCKET);
  if (!layout.ok()) return fail("unusable data directory: " + layout.failure().message);
  auto secret = load_or_create_secret(layout.value().jwt_secret);
  if (!secret.ok()) return fail("unusable data directory: " + secret.failure().message);
  auto db = Database::open(layout.value().database);
  if (!db.ok()) return fail("unusable data directory: " + db.failure().message);
  // The schema must exist before the services below read or refold rows.
  if (auto failed = ensure_schema(*db.value())) return fail(failed->message);

  const std::string url = "http://" + url_host(options.host) + ":";
  // The issuer starts empty and is filled in once bind reports the real port.
  Accounts accounts(*db.value(), JwtSigner(secret.value()), "", kAccessTokenSeconds);
  Songs songs(*db.value());
  ObjectStore objects(*db.value(), layout.value().objects, layout.value().temporary, TAVRO_SONGS_BUCKET);
  objects.sweep_temporary_files();
  // Runs before the server binds, so no sign-in can see an unfolded address.
  if (auto failed = accounts.refold_stored_addresses()) return fail(failed->message);
  std::vector<std::string> origins = own_origins();
  origins.insert(origins.end(), options.extra_origins.begin(), options.extra_origins.end());
  Services services{accounts,
                    songs,
                    objects,
                    options.publishable_key,
                    kMaxJsonBody,
                    kMaxObjectBytes,
                    OriginPolicy(std::move(origins))};
  BackendServer server(services);
  // Returns the port actually bound, so with --port 0 the printed URL and the issuer carry the
  // port the system chose.
  const int port = server.bind(options.host, options.port);
  if (port <= 0) {
    return fail("cannot listen on " + url_host(options.host) + ":" + std::to_string(options.port) +
                " (address in use or not available)");
  }
  accounts.set_issuer(url + std::to_string(port) + "/auth/v1");

  // Captures by reference; both objects outlive the thread because it is joined before main
  // returns.
  std::thread signal_waiter([&stop_signals, &server] {
    int sig = 0;
    sigwait(&stop_signals, &sig);
    server.stop();
  });
  std::printf("tavro-backend listening on %s%d\n", url.c_str(), port);
  std::fflush(stdout);
  const bool ran = server.run();
  // Wake the waiter if the server ended by itself.
  pthread_kill(signal_waiter.native_handle(), SIGTERM);
  signal_waiter.join();
  // A run that did not end cleanly still waits for the join, then exits with 1.
  return ran ? 0 : fail("the server stopped unexpectedly");
}
