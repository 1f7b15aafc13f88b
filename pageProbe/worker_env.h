// The clock, the pause and the random draw the three audit workers use,
// behind one small seam: the no-argument worker constructors wire in the real
// ones, tests pass doubles that record pauses and fix the draw.
// Thread rule: a WorkerEnv is copied into each worker; its functions must be
// safe to call from the worker's thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "common/export.h"

namespace audit {

// A worker's own stop flag, which the host may set and clear, and the stop
// source of the work in hand (a page, a list entry and its pause): setting
// the flag, from any thread, requests that source's stop; each piece of
// work begins with a fresh source (begin), stopped at once while the flag
// is set. The work passes the source's token to every step it calls.
class AUDIT_EXPORT StopSwitch {
 public:
  void store(bool stop);
  bool load() const { return flag_.load(); }
  explicit operator bool() const { return load(); }
  // The source of the next piece of work, in force until the next begin.
  std::stop_source begin();

 private:
  std::atomic<bool> flag_{false};
  std::mutex mx_;
  std::stop_source current_;  // guarded by mx_
};

// Why the host stops a worker, told for the work in hand that a stop cuts
// short: an interrupt unless the host says otherwise (a failed write).
// Any thread.
class AUDIT_EXPORT StopReason {
 public:
  explicit StopReason(std::string interrupted) : why_(std::move(interrupted)) {}
  void set(std::string why);
  // Why the work in hand failed: the stop's reason once `stop` is
  // requested, else the error being handled (call it in a catch block).
  std::string of_failure(const std::stop_token& stop) const;

 private:
  mutable std::mutex mx_;
  std::string why_;  // guarded by mx_
};

// Waits `seconds`, or less when `stop` is requested first; true when the
// stop ended the wait.
AUDIT_EXPORT bool wait_for(double seconds, const std::stop_token& stop);

struct WorkerEnv {
  std::function<double()> wall_seconds;    // seconds since the epoch
  std::function<double()> steady_seconds;  // monotonic, for durations
  // A pause that ends early once `stop` is requested.
  std::function<void(double seconds, std::stop_token stop)> sleep;
  std::function<size_t(size_t n)> draw;  // uniform in [0, n), n > 0
};

// The system clocks, wait_for and a per-thread engine seeded from
// std::random_device.
AUDIT_EXPORT WorkerEnv real_worker_env();

// None for an empty list, else one entry drawn uniformly.
AUDIT_EXPORT std::optional<std::string> choose_proxy(const std::vector<std::string>& proxies,
                                                     const WorkerEnv& env);

}  // namespace audit
