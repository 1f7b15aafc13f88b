// The clock, the pause and the random draw the three audit workers use,
// behind one small seam: the no-argument worker constructors wire in the real
// ones, tests pass doubles that record pauses and fix the draw.
// Thread rule: a WorkerEnv is copied into each worker; its functions must be
// safe to call from the worker's thread.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/export.h"

namespace audit {

struct WorkerEnv {
  std::function<double()> wall_seconds;    // seconds since the epoch
  std::function<double()> steady_seconds;  // monotonic, for durations
  std::function<void(double seconds)> sleep;
  std::function<size_t(size_t n)> draw;  // uniform in [0, n), n > 0
};

// The system clocks, std::this_thread::sleep_for and a per-thread engine
// seeded from std::random_device.
AUDIT_EXPORT WorkerEnv real_worker_env();

// None for an empty list, else one entry drawn uniformly.
AUDIT_EXPORT std::optional<std::string> choose_proxy(const std::vector<std::string>& proxies,
                                                     const WorkerEnv& env);

}  // namespace audit
