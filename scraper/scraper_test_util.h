// Test helpers for the scraper tests: a capture of the process log.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "common/log.h"

namespace audit::testing {

// Captures log lines while alive; each entry is "INFO <message, variable>" or
// "ERROR <message, variable>".
class LogCapture {
 public:
  LogCapture() {
    process_log::reset_for_testing();
    process_log::set_sink_for_testing([this](const std::string& line) {
      std::lock_guard<std::mutex> lock(mu_);
      lines_.push_back(shorten(line));
    });
  }
  ~LogCapture() { process_log::reset_for_testing(); }

  std::vector<std::string> take() {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<std::string> out;
    out.swap(lines_);
    return out;
  }

 private:
  // "MM-DD HH:MM LEVEL    file.cc:NNNN: text" -> "LEVEL text".
  static std::string shorten(const std::string& line) {
    const size_t level = 12;
    const size_t level_end = line.find(' ', level);
    const size_t text = line.find(": ", level_end);
    if (level_end == std::string::npos || text == std::string::npos) return line;
    return line.substr(level, level_end - level) + " " + line.substr(text + 2);
  }

  std::mutex mu_;
  std::vector<std::string> lines_;
};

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
