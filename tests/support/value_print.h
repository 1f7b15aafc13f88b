// Shows a Value in test failure messages by its kind and text form, instead
// of its bytes. Header-only: the test binaries that include it link common.
#ifndef AUDIT_TESTS_SUPPORT_VALUE_PRINT_H_
#define AUDIT_TESTS_SUPPORT_VALUE_PRINT_H_

#include <ostream>

#include "common/value.h"

namespace audit {

// Found by GoogleTest through argument-dependent lookup.
inline void PrintTo(const Value& value, std::ostream* os) {
  *os << Value::kind_name(value.kind()) << " " << to_text(value);
}

}  // namespace audit

#endif  // AUDIT_TESTS_SUPPORT_VALUE_PRINT_H_
