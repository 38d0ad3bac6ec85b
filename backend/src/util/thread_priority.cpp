#include "util/thread_priority.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace tavro::backend {

void name_this_thread(const char* name) { pthread_setname_np(pthread_self(), name); }

bool lower_this_thread_below_requests() {
  // On Linux a nice value belongs to one thread, named by its thread id. A service started under
  // nice keeps its requests there, so the step counts from the thread's own value. Five steps
  // and no more: at nice 19 (or SCHED_IDLE) a machine busy with other programs left a
  // sign-in waiting half a minute.
  const auto tid = static_cast<id_t>(syscall(SYS_gettid));
  errno = 0;
  const int own = getpriority(PRIO_PROCESS, tid);
  if (own == -1 && errno != 0) return false;
  return setpriority(PRIO_PROCESS, tid, std::min(own + 5, 19)) == 0;
}

}  // namespace tavro::backend
