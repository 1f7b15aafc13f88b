// The deliverable's entry point: binds what the worker uses, in a fixed
// order, and registers the signal types. Loading makes no worker and sends
// nothing.
#include <stdexcept>

#include "common/export.h"
#include "crawlProbe/crawlprobe.h"
#include "crawl_control/crawl_control.h"
#include "pageProbe/libraries.h"

extern "C" AUDIT_EXPORT void initcrawlProbe() {
  audit::load_audit_libraries("crawlProbe", [] {
    // The host owns the crawl's queue, flag and options; without them no
    // worker can run.
    if (!audit::global_vars::installed()) {
      throw std::runtime_error("no crawl-control module is installed");
    }
  });
  // Hosts may find the class by name; registering twice is harmless.
  qRegisterMetaType<audit::CrawlProbe*>("CrawlProbe*");
}
