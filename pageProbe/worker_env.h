// The clock, the pause and the random draw the three audit workers use,
// behind one small seam: the no-argument worker constructors wire in the real
// ones, tests pass doubles that record pauses and fix the draw.
// Thread rule: a WorkerEnv is copied into each worker; its functions must be
// safe to call from the worker's thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/export.h"

namespace audit {

// A worker's stop flag that its pauses wait on: storing true from any thread
// ends every pause under way at once.
class AUDIT_EXPORT WorkerStop {
 public:
  void store(bool stop);
  bool load() const { return stop_.load(); }
  explicit operator bool() const { return load(); }
  // Waits `seconds` or until the flag is true, whichever comes first; true
  // when the flag ended the wait.
  bool wait_for(double seconds) const;

 private:
  std::atomic<bool> stop_{false};
  mutable std::mutex mx_;
  mutable std::condition_variable changed_;
};

struct WorkerEnv {
  std::function<double()> wall_seconds;    // seconds since the epoch
  std::function<double()> steady_seconds;  // monotonic, for durations
  // A pause that ends early when `stop` becomes true.
  std::function<void(double seconds, const WorkerStop& stop)> sleep;
  std::function<size_t(size_t n)> draw;  // uniform in [0, n), n > 0
};

// The system clocks, WorkerStop::wait_for and a per-thread engine seeded from
// std::random_device.
AUDIT_EXPORT WorkerEnv real_worker_env();

// None for an empty list, else one entry drawn uniformly.
AUDIT_EXPORT std::optional<std::string> choose_proxy(const std::vector<std::string>& proxies,
                                                     const WorkerEnv& env);

}  // namespace audit
