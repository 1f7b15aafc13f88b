// The error a worker library's entry point throws when a library or module
// the worker needs cannot be set up; no worker may be made then.
#pragma once

#include <stdexcept>

#include "common/export.h"

namespace audit {

class AUDIT_EXPORT LoadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace audit
