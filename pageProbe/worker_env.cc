/*
 * Implements the stop plumbing and the real environment of audit workers. StopSwitch pairs a
 * settable flag with a stop_source for each piece of work, and StopReason says why stopped work
 * failed. wait_for is a pause that only a stop cuts short, and real_worker_env wires in the system
 * clocks, that pause and a random draw.
 */
#include "pageProbe/worker_env.h"

#include <chrono>
#include <condition_variable>
#include <random>

#include "common/guard.h"

namespace audit {

void StopSwitch::store(bool stop) {
  // Under the lock: a begin either sees the flag or hands out the source
  // that this stop reaches.
  std::lock_guard<std::mutex> lock(mx_);
  flag_.store(stop);
  if (stop) current_.request_stop();
}

// Each call replaces the source, so a stop requested on an old source does not carry over. Only a
// flag that is still set stops the new source at once.
std::stop_source StopSwitch::begin() {
  std::lock_guard<std::mutex> lock(mx_);
  current_ = std::stop_source();
  if (flag_.load()) current_.request_stop();
  return current_;
}

void StopReason::set(std::string why) {
  std::lock_guard<std::mutex> lock(mx_);
  why_ = std::move(why);
}

std::string StopReason::of_failure(const std::stop_token& stop) const {
  if (!stop.stop_requested()) return current_error_text();
  std::lock_guard<std::mutex> lock(mx_);
  return why_;
}

bool wait_for(double seconds, const std::stop_token& stop) {
  // Zero or negative seconds do not wait at all and just report the stop's state.
  if (seconds <= 0) return stop.stop_requested();
  std::mutex mx;
  std::condition_variable_any woken;
  std::unique_lock<std::mutex> lock(mx);
  // Nothing but the stop wakes it.
  (void)woken.wait_for(lock, stop, std::chrono::duration<double>(seconds), [] { return false; });
  return stop.stop_requested();
}

WorkerEnv real_worker_env() {
  WorkerEnv env;
  env.wall_seconds = [] {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
  };
  env.steady_seconds = [] {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
  };
  env.sleep = [](double seconds, std::stop_token stop) { wait_for(seconds, stop); };
  env.draw = [](size_t n) {
    // One engine per thread: several workers draw at once.
    thread_local std::mt19937_64 engine{std::random_device{}()};
    return std::uniform_int_distribution<size_t>(0, n - 1)(engine);
  };
  return env;
}

std::optional<std::string> choose_proxy(const std::vector<std::string>& proxies,
                                        const WorkerEnv& env) {
  if (proxies.empty()) return std::nullopt;
  // draw returns an index below the list size; for example, with two entries a draw of 1 picks the
  // second.
  return proxies[env.draw(proxies.size())];
}

}  // namespace audit
