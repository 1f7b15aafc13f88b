// How far a worker may run ahead of the host: at most `depth` of its events
// (a report, a line) in the host's hands at a time. The worker waits for the
// host instead of piling its events up on the main thread, where a stop
// would wait behind them all. Any thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <stop_token>

namespace audit::host {

class HandOver {
 public:
  explicit HandOver(size_t depth = 1) : depth_(depth) {}
  // Waits until the host holds fewer than `depth`, then counts one more.
  // False, at once and uncounted, when `stop` is requested while the host
  // holds `depth`.
  bool enter(const std::stop_token& stop);
  // The host has done with one (with none held: nothing, as for an event
  // that went uncounted after the stop).
  void leave();

 private:
  const size_t depth_;
  std::mutex mx_;
  std::condition_variable_any changed_;
  size_t held_ = 0;  // guarded by mx_
};

}  // namespace audit::host
