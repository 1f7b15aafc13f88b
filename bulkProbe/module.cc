// The deliverable's entry point: binds the libraries the worker uses and
// registers the class. Loading makes no worker and sends nothing.
#include "bulkProbe/bulkprobe.h"
#include "pageProbe/libraries.h"

extern "C" AUDIT_EXPORT void initbulkProbe() {
  audit::load_audit_libraries("bulkProbe");
  // Hosts may find the class by name; registering twice is harmless.
  qRegisterMetaType<audit::BulkProbe*>("BulkProbe*");
}
