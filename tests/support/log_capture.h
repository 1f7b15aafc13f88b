// Captures the process log's lines while alive, through the test hooks of
// common/log.h. Header-only: the test binaries that include it link common.
// Thread rule: lines may arrive from any thread; every member is locked.
//
//   LogCapture log;          // the log is unconfigured until set_logging(1)
//   ... code under test ...
//   EXPECT_EQ(log.messages(), (std::vector<std::string>{"Request - Get ip, 127.0.0.1"}));
#ifndef AUDIT_TESTS_SUPPORT_LOG_CAPTURE_H_
#define AUDIT_TESTS_SUPPORT_LOG_CAPTURE_H_

#include <mutex>
#include <string>
#include <vector>

#include "common/log.h"

namespace audit::testing {

class LogCapture {
 public:
  LogCapture() {
    process_log::reset_for_testing();
    process_log::set_sink_for_testing([this](const std::string& line) {
      std::lock_guard<std::mutex> lock(mu_);
      lines_.push_back(line);
    });
  }
  ~LogCapture() { process_log::reset_for_testing(); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Whole lines as written ("MM-DD HH:MM LEVEL    file.cc:NNNN: message").
  std::vector<std::string> lines() const {
    std::lock_guard<std::mutex> lock(mu_);
    return lines_;
  }
  // The message part of each line (what follows "file.cc:NNNN: ").
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const std::string& line : lines()) out.push_back(message_of(line));
    return out;
  }
  // "LEVEL message" for each line, and forgets them.
  std::vector<std::string> take() {
    std::vector<std::string> taken;
    {
      std::lock_guard<std::mutex> lock(mu_);
      taken.swap(lines_);
    }
    for (std::string& line : taken) line = level_of(line) + " " + message_of(line);
    return taken;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mu_);
    lines_.clear();
  }

  // The date ("MM-DD HH:MM ") takes the first twelve characters; the level
  // follows, padded with blanks; the message follows the first ": " after it.
  static std::string level_of(const std::string& line) {
    const size_t end = line.find(' ', kLevelAt);
    return end == std::string::npos ? std::string() : line.substr(kLevelAt, end - kLevelAt);
  }
  static std::string message_of(const std::string& line) {
    const size_t at = line.find(": ", kLevelAt);
    return at == std::string::npos ? line : line.substr(at + 2);
  }

 private:
  static constexpr size_t kLevelAt = 12;
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

}  // namespace audit::testing

#endif  // AUDIT_TESTS_SUPPORT_LOG_CAPTURE_H_
