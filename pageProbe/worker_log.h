// The log line of an audit worker, its switch, and the frame of its run. A
// worker's switch is an atomic, since the host may flip it while the worker
// runs; the line follows the rules of common/log.h ("message, variable";
// "error" and "info" only; nothing while the switch is not 1).
#pragma once

#include <atomic>
#include <memory>
#include <string_view>
#include <utility>

#include "analyser/analyser.h"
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
// the host process. Last, what the run kept is released inside it, never by
// the thread's exit (which may come after the host's wait() has returned):
// the connections of `analyser` (the worker's state, read at the end: the
// body may replace it), then the thread's network state.
template <typename F>
void run_worker(const std::atomic<int>& logging, std::string_view message,
                const std::unique_ptr<Analyser>& analyser, F&& body) {
  try {
    std::forward<F>(body)();
  } catch (...) {
    try {
      worker_log(logging, "error", message, current_error_text());
    } catch (...) {
    }
  }
  if (analyser) analyser->release_connections();
  release_thread_network_state();
}

}  // namespace audit
