// What the web-access layer keeps per thread (the TLS library's error queue
// and thread-local state), released on demand. A worker calls it as the last
// step of its run: QThread::wait() returns once run() has returned, before the
// thread's own exit would free that state, so a host that ends right after
// wait() would otherwise race the library's exit-time cleanup.
#pragma once

#include "common/export.h"

namespace audit {

// Safe to call more than once; the next request on the thread makes the
// state again.
AUDIT_EXPORT void release_thread_network_state();

}  // namespace audit
