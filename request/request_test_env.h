// Shared fixture of the loopback Request tests: a site server pinned as
// "site.test", RESOLVE_ONLY on, and the log lines captured.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/text.h"
#include "config/config.h"
#include "request/request.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_ca.h"
#include "tests/support/test_server.h"

namespace audit::testing {

inline const List kUserAgents = {Value("UA-one/1.0"), Value("UA-two/2.0"), Value("UA-three/3.0")};

// A system resolver that knows "known.test" only and records what it was asked.
class RecordingResolver : public Resolver {
 public:
  std::string resolve_ipv4(const std::string& host) const override {
    asked.push_back(host);
    if (host == "known.test") return "10.1.2.3";
    throw std::runtime_error("Name or service not known");
  }
  mutable std::vector<std::string> asked;
};

// Sets the process locale for a scope: libcurl converts international host
// names in the locale's character set.
class ScopedLocale {
 public:
  explicit ScopedLocale(const char* name) : old_(std::setlocale(LC_ALL, nullptr)) {
    EXPECT_NE(std::setlocale(LC_ALL, name), nullptr) << name;
  }
  ~ScopedLocale() { std::setlocale(LC_ALL, old_.c_str()); }

 private:
  std::string old_;
};

class RequestNet : public ::testing::Test {
 protected:
  void SetUp() override { settings({}); }
  void TearDown() override { config::set(config::defaults()); }

  // Test settings overlaid with `extra`; the site (and `pins`) are pinned.
  // Unchecked: these tests show what the request layer itself refuses (a
  // pin the settings check would already turn away, say).
  void settings(const Map& extra, const std::vector<std::string>& pins = {}) {
    List resolve = {Value(site.resolve("site.test"))};
    for (const std::string& p : pins) resolve.emplace_back(p);
    Map m = {{"USERAGENTS", Value(kUserAgents)},   {"RESOLVE", Value(resolve)},
             {"RESOLVE_ONLY", Value(true)},        {"CA_FILE", Value(TestCa::get().ca_file)},
             {"HTTP_TIMEOUT", Value(60)},          {"HTTP_CONNECT_TIMEOUT", Value(60)},
             {"HTTP_COMPANION_TIMEOUT", Value(60)}};
    for (const auto& [k, v] : extra) m.set(k, v);
    config::set(config::overlay(config::defaults(), m));
  }

  std::string site_url(const std::string& path) const {
    return "http://site.test:" + std::to_string(site.port()) + path;
  }

  // A Request with its log switched on.
  Request logged(RequestEnv env = {}) {
    Request r(std::move(env));
    r.set_logging(1);
    return r;
  }

  std::vector<std::string> lines() const { return log_.lines(); }
  void clear_lines() { log_.clear(); }
  // The message parts of the lines that begin with `message`.
  std::vector<std::string> lines_with(const std::string& message) const {
    std::vector<std::string> found;
    for (const std::string& m : log_.messages()) {
      if (starts_with(m, message)) found.push_back(m);
    }
    return found;
  }
  bool has_line(const std::string& whole_message) const {
    auto found = lines_with(whole_message);
    return std::find(found.begin(), found.end(), whole_message) != found.end();
  }

  TestServer site;

 private:
  LogCapture log_;
};

}  // namespace audit::testing
