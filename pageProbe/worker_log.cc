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

}  // namespace audit
