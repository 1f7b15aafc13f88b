/*
 * Writes a worker's log line through a fresh Logging switched on, but only while the worker's
 * atomic switch reads exactly 1. It also stores that switch.
 */
#include "pageProbe/worker_log.h"

#include "common/log.h"

namespace audit {

void worker_log(const std::atomic<int>& logging, std::string_view log_type,
                std::string_view message, const Value& variable) {
  if (logging.load() != 1) return;
  Logging writer;
  writer.LOGGING = 1;
  writer.log(log_type, message, variable);
}

void worker_set_logging(std::atomic<int>& logging, int x) {
  logging = x;
  if (x == 1) process_log::configure();
}

}  // namespace audit
