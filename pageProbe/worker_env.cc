#include "pageProbe/worker_env.h"

#include <chrono>
#include <random>

namespace audit {

void WorkerStop::store(bool stop) {
  {
    // Under the lock: a pause that has just read false is then already
    // waiting and sees the notification.
    std::lock_guard<std::mutex> lock(mx_);
    stop_.store(stop);
  }
  changed_.notify_all();
}

bool WorkerStop::wait_for(double seconds) const {
  std::unique_lock<std::mutex> lock(mx_);
  if (seconds <= 0) return stop_.load();
  return changed_.wait_for(lock, std::chrono::duration<double>(seconds),
                           [this] { return stop_.load(); });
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
  env.sleep = [](double seconds, const WorkerStop& stop) { stop.wait_for(seconds); };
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
  return proxies[env.draw(proxies.size())];
}

}  // namespace audit
