// The log line of an audit worker. A worker's switch is an atomic, since the
// host may flip it while the worker runs; the line follows the rules of
// common/log.h ("message, variable"; "error" and "info" only; nothing while
// the switch is not 1).
#pragma once

#include <atomic>
#include <string_view>

#include "common/export.h"
#include "common/value.h"

namespace audit {

AUDIT_EXPORT void worker_log(const std::atomic<int>& logging, std::string_view log_type,
                             std::string_view message, const Value& variable);

}  // namespace audit
