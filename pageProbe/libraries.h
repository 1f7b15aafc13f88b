// What every audit worker's module entry sets up before a worker may be
// made: the settings, then the request, scraper, analyser and report
// libraries, then the signal types.
#pragma once

#include <stdexcept>

#include "common/export.h"

namespace audit {

// A library the worker needs could not be set up; no worker may be made.
class AUDIT_EXPORT LoadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Safe to call more than once. `after_report`, when given, binds what one
// worker needs beside them (the crawl's control module), after the report
// library and before the signal types. Throws LoadError ("<worker>: cannot
// load: <reason>") when a step fails; nothing after it is set up.
AUDIT_EXPORT void load_audit_libraries(const char* worker, void (*after_report)() = nullptr);

}  // namespace audit
