#include "pageProbe/libraries.h"

#include <string>

#include "analyser/analyser.h"
#include "config/config.h"
#include "pageProbe/metatypes.h"
#include "report/report.h"
#include "scraper/scraper.h"

// request/module.cc; the library has no header for it.
extern "C" AUDIT_EXPORT void initrequest();

namespace audit {

void load_audit_libraries(const char* worker, void (*after_report)()) {
  try {
    if (!config::snapshot()) throw std::runtime_error("no settings");
    initrequest();
    initscraper();
    initanalyser();
    initreport();
    if (after_report != nullptr) after_report();
    // The page-rank lookup is linked in and needs no set-up.
    register_signal_types();
  } catch (const std::exception& e) {
    throw LoadError(std::string(worker) + ": cannot load: " + e.what());
  }
}

}  // namespace audit
