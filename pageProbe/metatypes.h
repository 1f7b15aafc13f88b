// The core types that the audit workers' signals carry, declared to Qt's
// meta-type system. register_signal_types() is the one registration point;
// initpageProbe calls it before any worker exists.
#pragma once

#include <QMetaType>

#include "common/export.h"
#include "common/value.h"
#include "request/reply.h"
#include "scraper/records.h"

Q_DECLARE_METATYPE(audit::ResultDict)
Q_DECLARE_METATYPE(audit::TextList)
Q_DECLARE_METATYPE(audit::Bolds)
Q_DECLARE_METATYPE(audit::Images)
Q_DECLARE_METATYPE(audit::HeaderMap)

namespace audit {

// Safe to call more than once, from any thread.
AUDIT_EXPORT void register_signal_types();

}  // namespace audit
