// Whole small files (settings, address and proxy lists), read with a bound:
// a device that never ends (/dev/zero) or a huge file is refused, not read
// into memory.
#pragma once

#include <cstddef>
#include <string>

#include "common/export.h"

namespace audit {

struct BoundedFile {
  std::string text;
  int error = 0;           // errno of the open or the read; EISDIR for a folder
  bool too_large = false;  // more than the bound
  bool ok() const { return error == 0 && !too_large; }
};

// The file at `path` when it holds at most `max_bytes`.
AUDIT_EXPORT BoundedFile read_bounded_file(const std::string& path, size_t max_bytes);

// "larger than 1048576 bytes (1 MiB)": why a file over `max_bytes` is refused.
AUDIT_EXPORT std::string larger_than(size_t max_bytes);

}  // namespace audit
