/*
 * Runs create_context on a separate pthread with an 8 MiB stack and blocks until it finishes,
 * passing the asset table in and the result out through a ContextJob on the caller's stack. A
 * thread that cannot be started, or a context that is missing or failed, ends the process through
 * shell::fatal with the reason.
 */
#include <pthread.h>

#include <cstring>
#include <optional>

#include "config/create_context.h"
#include "shell/core/fatal.h"

namespace config {

namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;

struct ContextJob {
  const shell::AssetTable* assets;
  // Stays empty unless the thread ran, which is how "no result" is told apart from a failed
  // result.
  std::optional<shell::Result<shell::Context>> result;
};

void* context_thread_entry(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  job->result.emplace(create_context(*job->assets));
  return nullptr;
}

}  // namespace

shell::Context create_context_on_thread(const shell::AssetTable& assets) {
  ContextJob job{&assets, std::nullopt};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  // Sets the stack size explicitly instead of using the platform default.
  pthread_attr_setstacksize(&attributes, kContextStack);
  pthread_t thread;
  // Handing over `&job` works because the thread is joined before this function returns and `job`
  // goes away.
  int error = pthread_create(&thread, &attributes, &context_thread_entry, &job);
  pthread_attr_destroy(&attributes);
  if (error != 0) shell::fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(error));
  // The name is 13 characters, within the 15 that Linux allows for a thread name.
  pthread_setname_np(thread, "tavro-context");
  pthread_join(thread, nullptr);

  if (!job.result || !job.result->ok()) {
    shell::fatal("tavro: the generated application context failed during its creation: " +
                 (job.result ? job.result->error().message : std::string("no result")));
  }
  // Moves the context out of the result.
  return std::move(*job.result).value();
}

}  // namespace config
