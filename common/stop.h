// How a stop reaches a long step: the caller passes a std::stop_token, and
// the step checks it between its parts and throws StopError once a stop is
// requested. The worker that owns the stop source says why it stopped.
#pragma once

#include <stdexcept>
#include <stop_token>

namespace audit {

class StopError : public std::runtime_error {
 public:
  StopError() : std::runtime_error("stopped") {}
};

inline void throw_if_stopped(const std::stop_token& stop) {
  if (stop.stop_requested()) throw StopError();
}

}  // namespace audit
