#include "util/thread_priority.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tavro::backend {

void name_this_thread(const char* name) { pthread_setname_np(pthread_self(), name); }

bool lower_this_thread_below_requests() {
  // On Linux a nice value belongs to one thread, named by its thread id. Not lower: at nice 19
  // (or SCHED_IDLE) a machine busy with other programs left a sign-in waiting half a minute.
  const auto tid = static_cast<id_t>(syscall(SYS_gettid));
  return setpriority(PRIO_PROCESS, tid, 5) == 0;
}

}  // namespace tavro::backend
