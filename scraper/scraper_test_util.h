// Test helpers for the scraper tests. The log capture is the shared one;
// it is included here too for the test files that still take it from here.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/log_capture.h"

namespace audit::testing {

// Exactly one line, starting with `prefix` (error lines end in the failure's
// own text).
inline ::testing::AssertionResult one_line_starting(const std::vector<std::string>& lines,
                                                    const std::string& prefix) {
  if (lines.size() == 1 && lines[0].rfind(prefix, 0) == 0) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure() << "expected one line starting with \"" << prefix
                                               << "\", got " << lines.size() << ":";
  for (const auto& line : lines) failure << "\n  " << line;
  return failure;
}

}  // namespace audit::testing
