// The deliverable's entry point: binds what the worker uses, in a fixed
// order, and registers the signal types. Loading makes no worker and sends
// nothing.
#include <stdexcept>
#include <string>

#include "analyser/analyser.h"
#include "common/export.h"
#include "crawlProbe/crawlprobe.h"
#include "pageProbe/load_error.h"
#include "pageProbe/metatypes.h"
#include "platform/config/config.h"
#include "platform/crawl_control/crawl_control.h"
#include "report/report.h"
#include "scraper/scraper.h"

// request/module.cc; the library has no header for it.
extern "C" AUDIT_EXPORT void initrequest();

extern "C" AUDIT_EXPORT void initcrawlProbe() {
  try {
    if (!audit::config::snapshot()) throw std::runtime_error("no settings");
    initrequest();
    initscraper();
    initanalyser();
    initreport();
    // The host owns the crawl's queue, flag and options; without them no
    // worker can run.
    if (!audit::global_vars::installed()) {
      throw std::runtime_error("no crawl-control module is installed");
    }
    // The page-rank lookup needs no set-up: linking the library binds it.
    audit::register_signal_types();
  } catch (const std::exception& e) {
    throw audit::LoadError(std::string("crawlProbe: cannot load: ") + e.what());
  }
}
