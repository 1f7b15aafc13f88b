// The log line of an audit worker, its switch, and the frame of its run. A
// worker's switch is an atomic, since the host may flip it while the worker
// runs; the line follows the rules of common/log.h ("message, variable";
// "error" and "info" only; nothing while the switch is not 1).
#pragma once

#include <atomic>
#include <string_view>
#include <utility>

#include "common/export.h"
#include "common/guard.h"
#include "common/value.h"
#include "request/thread_state.h"

namespace audit {

AUDIT_EXPORT void worker_log(const std::atomic<int>& logging, std::string_view log_type,
                             std::string_view message, const Value& variable);

// Stores the switch; 1 also configures the process log (the first
// configuration in the process stays).
AUDIT_EXPORT void worker_set_logging(std::atomic<int>& logging, int x);

// A worker's run(): `body`, whose own handlers catch what a page does; an
// exception that still gets out (a handler's line or signal failed) becomes
// one error line, `message` with its text, since one leaving run() would end
// the host process. Last, the thread's network state is released.
template <typename F>
void run_worker(const std::atomic<int>& logging, std::string_view message, F&& body) {
  try {
    std::forward<F>(body)();
  } catch (...) {
    try {
      worker_log(logging, "error", message, current_error_text());
    } catch (...) {
    }
  }
  release_thread_network_state();
}

}  // namespace audit
