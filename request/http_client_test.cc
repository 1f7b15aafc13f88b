// The libcurl client on its own: what it refuses before sending, and the
// reasons it gives when no reply arrives; on loopback.
#include "request/http_client.h"

#include <gtest/gtest.h>

#include "request/request_test_env.h"

namespace audit::testing {
namespace {

class HttpClientNet : public RequestNet {
 protected:
  // The site pinned, nothing else resolvable.
  HttpSettings pinned() const {
    HttpSettings s;
    s.resolve = {site.resolve("site.test")};
    s.resolve_only = true;
    s.ca_file = TestCa::get().ca_file;
    s.timeout_s = 10;
    return s;
  }
  // The HttpError text of sending `request`, or "" when a reply came.
  static std::string error_of(const HttpRequest& request, const HttpSettings& s) {
    try {
      curl_client()->send(request, s);
      return "";
    } catch (const HttpError& e) {
      return e.what();
    }
  }
};

TEST_F(HttpClientNet, LimitsLibcurlOrWeRefuseFailLoudly) {
  site.route("/", ScriptedReply{.body = "home"});
  struct {
    const char* name;
    void (*spoil)(HttpSettings&);
    const char* named;  // in the error text
  } cases[] = {
      {"negative connect limit", [](HttpSettings& s) { s.connect_timeout_s = -1; },
       "CURLOPT_CONNECTTIMEOUT"},
      {"connect limit beyond libcurl's range",
       [](HttpSettings& s) { s.connect_timeout_s = 10'000'000'000; }, "CURLOPT_CONNECTTIMEOUT"},
      {"negative total limit", [](HttpSettings& s) { s.timeout_s = -1; }, "HTTP_TIMEOUT"},
      {"total limit that would overflow the clock",
       [](HttpSettings& s) { s.timeout_s = 10'000'000'000; }, "HTTP_TIMEOUT"},
      {"negative body cap", [](HttpSettings& s) { s.max_body = -1; }, "HTTP_MAX_BODY"},
  };
  const HttpRequest request{.url = site_url("/")};
  ASSERT_EQ(error_of(request, pinned()), "");
  for (const auto& c : cases) {
    HttpSettings s = pinned();
    c.spoil(s);
    const std::string error = error_of(request, s);
    EXPECT_NE(error.find(c.named), std::string::npos) << c.name << ": " << error;
  }
  EXPECT_EQ(site.requests().size(), 1u);
}

}  // namespace
}  // namespace audit::testing
