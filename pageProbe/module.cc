// The deliverable's entry point: binds the libraries the worker uses and
// registers the signal types. Loading makes no worker and sends nothing.
#include "common/export.h"
#include "pageProbe/libraries.h"

extern "C" AUDIT_EXPORT void initpageProbe() { audit::load_audit_libraries("pageProbe"); }
