// The deliverable's entry point: binds the libraries the worker uses and
// registers the signal types. Loading makes no worker and sends nothing.
#include <stdexcept>
#include <string>

#include "analyser/analyser.h"
#include "common/export.h"
#include "pageProbe/load_error.h"
#include "pageProbe/metatypes.h"
#include "platform/config/config.h"
#include "report/report.h"
#include "scraper/scraper.h"

// request/module.cc; the library has no header for it.
extern "C" AUDIT_EXPORT void initrequest();

extern "C" AUDIT_EXPORT void initpageProbe() {
  try {
    initrequest();
    initscraper();
    initanalyser();
    initreport();
    audit::register_signal_types();
    if (!audit::config::snapshot()) throw std::runtime_error("no settings");
  } catch (const std::exception& e) {
    throw audit::LoadError(std::string("pageProbe: cannot load: ") + e.what());
  }
}
