#include "util/thread_priority.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tavro::backend {

void name_this_thread(const char* name) { pthread_setname_np(pthread_self(), name); }

bool lower_this_thread_to_least() {
  // On Linux a nice value belongs to one thread, named by its thread id. Not SCHED_IDLE: on a
  // machine busy with other programs that would leave sign-ins waiting without end.
  const auto tid = static_cast<id_t>(syscall(SYS_gettid));
  return setpriority(PRIO_PROCESS, tid, 19) == 0;
}

}  // namespace tavro::backend
