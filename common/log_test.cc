#include "common/log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/support/log_capture.h"

namespace audit {
namespace {

class LogTest : public ::testing::Test {
 protected:
  std::vector<std::string> lines() const { return log_.lines(); }

  testing::LogCapture log_;
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "MM-DD HH:MM LEVEL___ log.cc:NNNN: message"
void expect_line_shape(const std::string& line, const std::string& level, const std::string& msg) {
  ASSERT_GT(line.size(), 12u) << line;
  for (size_t i : {0, 1, 3, 4, 6, 7, 9, 10}) EXPECT_TRUE(is_digit(line[i])) << line;
  EXPECT_EQ(line[2], '-') << line;
  EXPECT_EQ(line[5], ' ') << line;
  EXPECT_EQ(line[8], ':') << line;
  std::string rest = line.substr(11);
  std::string padded_level = level + std::string(8 - level.size(), ' ');
  std::string prefix = " " + padded_level + " log.cc:";
  ASSERT_EQ(rest.substr(0, prefix.size()), prefix) << line;
  std::string after = rest.substr(prefix.size());
  // Line number left-aligned in four columns, then ": ".
  ASSERT_GE(after.size(), 6u);
  EXPECT_TRUE(is_digit(after[0])) << line;
  EXPECT_EQ(after.substr(4, 2), ": ") << line;
  EXPECT_EQ(after.substr(6), msg) << line;
}

TEST_F(LogTest, WritesInfoAndErrorLinesInTheFixedFormat) {
  Logging who;
  who.set_logging(1);
  who.log("info", "Request - Get ip", "0.0.0.0");
  who.log("error", "Request - Error during getting robots, ", "timed out");
  who.log("info", "Request - Get text", 10);
  who.log("info", "Request - Get url");
  auto got = lines();
  ASSERT_EQ(got.size(), 4u);
  expect_line_shape(got[0], "INFO", "Request - Get ip, 0.0.0.0");
  expect_line_shape(got[1], "ERROR", "Request - Error during getting robots, , timed out");
  expect_line_shape(got[2], "INFO", "Request - Get text, 10");
  expect_line_shape(got[3], "INFO", "Request - Get url, ");
}

TEST_F(LogTest, SwitchIsPerObjectAndOnlyOneMeansOn) {
  Logging fresh, two, on, off_again;
  fresh.log("info", "fresh");
  two.set_logging(2);
  two.log("info", "two");
  EXPECT_FALSE(process_log::is_configured()) << "set_logging(2) must not configure";
  on.set_logging(1);
  off_again.set_logging(1);
  off_again.set_logging(0);
  off_again.log("info", "off again");
  fresh.log("info", "fresh after");
  on.log("info", "on");
  EXPECT_TRUE(process_log::is_configured()) << "switching off leaves the log configured";
  auto got = lines();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_NE(got[0].find("on, "), std::string::npos);
}

TEST_F(LogTest, FirstConfigurationWins) {
  // An object's set_logging(1) after the host's configuration keeps the
  // host's level and destination.
  process_log::reset_for_testing();  // no capture sink: the lines go to the pipe
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  process_log::configure({.level = process_log::Level::kError, .fd = fds[1]});
  Logging request, scraper;
  request.set_logging(1);
  scraper.set_logging(1);
  request.log("info", "Request - Get ip", "0.0.0.0");
  scraper.log("error", "Scraper  - Error during scrape title, ", "boom");
  close(fds[1]);
  std::string written;
  char buf[512];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) written.append(buf, n);
  close(fds[0]);
  ASSERT_EQ(written.back(), '\n');
  written.pop_back();
  ASSERT_EQ(written.find('\n'), std::string::npos) << "one line only: " << written;
  expect_line_shape(written, "ERROR", "Scraper  - Error during scrape title, , boom");

  // The other way round: a host's configuration after an object's changes
  // nothing either, so info lines still arrive.
  testing::LogCapture capture;
  request.set_logging(1);
  process_log::configure({.level = process_log::Level::kError});
  request.log("info", "Request - Get ip", "0.0.0.0");
  EXPECT_EQ(capture.messages(), std::vector<std::string>{"Request - Get ip, 0.0.0.0"});
}

TEST_F(LogTest, OnlyExactTypesWrite) {
  Logging who;
  who.set_logging(1);
  for (const char* type : {"Info", "ERROR", "warning", "", "info "}) who.log(type, "x");
  EXPECT_TRUE(lines().empty());
}

TEST_F(LogTest, PasswordsNeverReachTheLog) {
  Logging who;
  who.set_logging(1);
  who.log("info", "Request - Proxy set", "http://alice:s3cret@proxy.test:8080");
  auto got = lines();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].find("s3cret"), std::string::npos) << got[0];
  EXPECT_NE(got[0].find("alice:***@proxy.test:8080"), std::string::npos) << got[0];
}

TEST_F(LogTest, LinesFromManyThreadsArriveWhole) {
  constexpr int kThreads = 8, kLines = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      Logging who;
      who.set_logging(1);  // concurrent first configuration
      for (int i = 0; i < kLines; ++i) who.log("info", "thread " + std::to_string(t), i);
    });
  }
  for (auto& th : threads) th.join();
  auto got = lines();
  ASSERT_EQ(got.size(), size_t{kThreads * kLines});
  for (const auto& line : got) {
    size_t at = line.find(": thread ");
    ASSERT_NE(at, std::string::npos) << line;
    EXPECT_EQ(line.find(": thread ", at + 1), std::string::npos) << "interleaved: " << line;
  }
}

}  // namespace
}  // namespace audit
