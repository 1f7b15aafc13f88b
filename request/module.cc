// The deliverable's entry point: loading makes no object and sends nothing.
#include "common/export.h"
#include "request/http_client.h"

extern "C" AUDIT_EXPORT void initrequest() { audit::http_global_init(); }
