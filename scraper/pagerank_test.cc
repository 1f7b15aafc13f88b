/*
 * Checks GooglePageRank's lookup, which appends the percent-encoded page address to the
 * PAGERANK_API prefix, fetches it through an injected function or the default HTTP transport, and
 * answers with the trimmed body. An empty setting, any reply but 200, or a fetch that throws all
 * read as "N/A". Each test changes the global configuration, so the fixture puts the defaults back
 * afterwards.
 */
#include "scraper/pagerank.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "config/config.h"
#include "request/http_client.h"
#include "tests/support/test_server.h"

namespace audit {
namespace {

// What the injected fetch saw on each call, so a test can count calls and inspect the address and
// proxy.
struct Call {
  std::string url;
  std::optional<std::string> proxy;
};

class PageRankTest : public ::testing::Test {
 protected:
  // The configuration is process-wide; without this reset, one test's PAGERANK_API or RESOLVE_ONLY
  // would leak into the next.
  void TearDown() override { config::set(config::defaults()); }
};

TEST_F(PageRankTest, AnswersFromTheServiceOrNotAvailable) {
  // Each row gives the setting, the scripted reply and the expected answer and call count. In "200
  // trimmed" the body " 3\r\n" becomes "3" after one call. In "switched off" the empty prefix
  // makes no call at all. In "no reply" the throw still counts as one call.
  struct {
    const char* name;
    const char* api;
    int status;
    const char* body;
    bool fetch_throws;
    const char* expected;
    size_t calls;
  } cases[] = {
      {"switched off", "", 200, "3", false, "N/A", 0},
      {"200 trimmed", "http://rank.test/?u=", 200, " 3\r\n", false, "3", 1},
      {"404", "http://rank.test/?u=", 404, "3", false, "N/A", 1},
      {"500", "http://rank.test/?u=", 500, "", false, "N/A", 1},
      {"no reply", "http://rank.test/?u=", 0, "", true, "N/A", 1},
  };
  for (const auto& c : cases) {
    config::update({{"PAGERANK_API", c.api}});
    std::vector<Call> calls;
    GooglePageRank rank(std::nullopt,
                        [&](const std::string& url, const auto& proxy, std::stop_token) {
                          calls.push_back({url, proxy});
                          if (c.fetch_throws) throw std::runtime_error("connection refused");
                          return RankReply{c.status, c.body};
                        });
    // The row name is streamed into the failure message so a failing row can be identified inside
    // the loop.
    EXPECT_EQ(rank.get_rank("http://site.test/"), Value(c.expected)) << c.name;
    EXPECT_EQ(calls.size(), c.calls) << c.name;
  }
}

TEST_F(PageRankTest, AppendsTheEncodedAddressAndUsesTheProxy) {
  config::update({{"PAGERANK_API", "http://rank.test/rank?url="}});
  std::vector<Call> calls;
  GooglePageRank rank("http://proxy.test:3128",
                      [&](const std::string& url, const auto& proxy, std::stop_token) {
                        calls.push_back({url, proxy});
                        return RankReply{200, "5"};
                      });
  // The user information never leaves for the service.
  rank.get_rank("http://u:p@site.test/a b?x=1&y=é#f");
  ASSERT_EQ(calls.size(), 1u);
  // The user information "u:p@" is dropped, and the remaining address is encoded whole. "/"
  // becomes %2F, the space %20, "é" its UTF-8 bytes %C3%A9, and the fragment marker %23.
  EXPECT_EQ(calls[0].url,
            "http://rank.test/rank?url=http%3A%2F%2Fsite.test%2Fa%20b%3Fx%3D1%26y%3D%C3%A9%23f");
  EXPECT_EQ(calls[0].proxy, "http://proxy.test:3128");
}

TEST_F(PageRankTest, AsksTheServiceThroughTheProxyOnLoopback) {
  http_global_init();
  // The test server stands in as the proxy, so the request it records carries the absolute target
  // address, as a proxy receives it.
  testing::TestServer proxy;
  proxy.set_fallback([](const testing::ReceivedRequest&) {
    return testing::ScriptedReply{200, "", {}, "4\n"};
  });
  config::update({{"PAGERANK_API", "http://rank.test/rank?url="}, {"RESOLVE_ONLY", true}});
  // No fetch function is given, so the lookup uses its default transport, sending through the
  // proxy given here.
  GooglePageRank rank(proxy.base_url());
  // The scripted body "4\n" comes back trimmed to "4".
  EXPECT_EQ(rank.get_rank("http://site.test/a?b=1"), Value("4"));
  auto requests = proxy.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "http://rank.test/rank?url=http%3A%2F%2Fsite.test%2Fa%3Fb%3D1");
}

}  // namespace
}  // namespace audit
