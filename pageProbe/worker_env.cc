#include "pageProbe/worker_env.h"

#include <chrono>
#include <random>
#include <thread>

namespace audit {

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
  env.sleep = [](double seconds) {
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  };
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
