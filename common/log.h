// The process log and the logging switch that Request, Scraper, Analyser and
// the workers share. The log is process-wide: the first configuration wins,
// and every line is written whole under one lock, from any thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "common/export.h"
#include "common/value.h"

namespace audit {

namespace process_log {

enum class Level { kInfo, kError };

// Where lines go and the lowest level written. The line and date formats are
// fixed.
struct Options {
  Level level = Level::kInfo;
  int fd = 2;  // standard error
};

// Configures the log unless it is configured already: the first
// configuration in the process wins, whether a host made it before any
// object or an object's set_logging(1) did (with the default options).
// Safe from several threads at once.
AUDIT_EXPORT void configure(const Options& options = {});
AUDIT_EXPORT bool is_configured();

// Test hooks: a sink receives each formatted line (without its newline)
// instead of standard error; reset returns the log to unconfigured.
using Sink = std::function<void(const std::string& line)>;
AUDIT_EXPORT void set_sink_for_testing(Sink sink);
AUDIT_EXPORT void reset_for_testing();

}  // namespace process_log

// The per-object switch. Logging is on only while LOGGING equals 1.
class AUDIT_EXPORT Logging {
 public:
  int LOGGING = 0;

  // Stores x; x == 1 configures the process log the first time in the process.
  void set_logging(int x);
  // Writes "message, variable" at error level for "error", info level for
  // "info" (exact), nothing for other types or while the switch is off.
  void log(std::string_view log_type, std::string_view message,
           const Value& variable = Value("")) const;
};

}  // namespace audit
