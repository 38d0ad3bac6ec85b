#pragma once

namespace tavro::backend {

// Names the calling thread (at most 15 characters show) for ps, top and perf.
void name_this_thread(const char* name);
// Puts the calling thread at the lowest priority (nice 19): it then runs on what time the
// service's other threads leave. False when the system refused.
bool lower_this_thread_to_least();

}  // namespace tavro::backend
