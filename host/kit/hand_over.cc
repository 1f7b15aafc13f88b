#include "host/kit/hand_over.h"

namespace audit::host {

bool HandOver::enter(const std::stop_token& stop) {
  std::unique_lock<std::mutex> lock(mx_);
  if (!changed_.wait(lock, stop, [this] { return held_ < depth_; })) return false;
  ++held_;
  return true;
}

void HandOver::leave() {
  {
    std::lock_guard<std::mutex> lock(mx_);
    if (held_ > 0) --held_;
  }
  changed_.notify_all();
}

}  // namespace audit::host
