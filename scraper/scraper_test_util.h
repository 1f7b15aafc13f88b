// Test helpers for the scraper tests. The log capture is the shared one;
// it is included here too for the test files that still take it from here.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scraper/page_charset.h"
#include "scraper/page_model.h"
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

// libxml2's own htmlReadMemory of `page` as parse_html hands it on: decoded
// to UTF-8 first, with the same options. What parse_html's trees are held to.
inline page::Doc libxml2_parse(const std::string& page) {
  std::string storage;
  const std::string_view utf8 =
      page::to_utf8(page, page::choose_charset(page, std::nullopt), storage);
  return page::Doc(htmlReadMemory(utf8.data(), static_cast<int>(utf8.size()), nullptr, "UTF-8",
                                  page::kHtmlParseOptions));
}

}  // namespace audit::testing
