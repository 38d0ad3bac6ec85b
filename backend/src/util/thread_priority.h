#pragma once

namespace tavro::backend {

// Names the calling thread (at most 15 characters show) for ps, top and perf.
void name_this_thread(const char* name);
// Puts the calling thread a little below the service's request threads (five nice steps below
// its own, at most 19): beside them it gets about a quarter of a shared core. False when the
// system refused.
bool lower_this_thread_below_requests();

}  // namespace tavro::backend
