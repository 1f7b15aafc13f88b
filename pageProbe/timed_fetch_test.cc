/*
 * Tests timed_fetch against a local fixture site. The timing comes from a scripted clock, and a
 * failed fetch must never reuse an earlier reply held by the same Request. A proxy must carry the
 * page, and choose_proxy must pick from its list.
 */
#include "pageProbe/timed_fetch.h"

#include <gtest/gtest.h>

#include "pageProbe/testing/fixture_site.h"
#include "tests/support/test_server.h"

namespace audit {
namespace {

using testing::FixtureSite;
using testing::ScriptedReply;

// A clock that moves 0.25 s of wall time and 0.1234 s of steady time per read.
WorkerEnv stepping_clock() {
  // Only the two clocks are replaced, so sleep and draw stay real. Each clock keeps its count in a
  // shared_ptr, so every copy of the env advances one counter.
  WorkerEnv env = real_worker_env();
  auto wall = std::make_shared<double>(1000.0);
  auto steady = std::make_shared<double>(5.0);
  env.wall_seconds = [wall] { return *wall += 0.25; };
  env.steady_seconds = [steady] { return *steady += 0.1234; };
  return env;
}

TEST(TimedFetchTest, TimesTheFetchAndKeepsTheStatus) {
  FixtureSite site;
  site.set("/gone", {404, "", {}, "<p>gone</p>"});
  Request request;
  const FetchResult r = timed_fetch(request, site.url("/gone"), std::nullopt, stepping_clock());
  ASSERT_TRUE(r.reply);
  EXPECT_EQ(r.reply->status_code(), 404);
  EXPECT_EQ(request.status_code, Value(404));
  // The wall clock is read before the fetch (1000.25) and after it (1000.5). The steady clock
  // reads 5.1234 and then 5.2468, a difference of 0.1234 that rounds to 0.123.
  EXPECT_DOUBLE_EQ(r.start, 1000.25);
  EXPECT_DOUBLE_EQ(r.end, 1000.5);
  EXPECT_DOUBLE_EQ(r.duration, 0.123);
  EXPECT_EQ(r.error, "");
}

TEST(TimedFetchTest, NoReplyNeverStandsInForAnEarlierPage) {
  FixtureSite site;
  Request request;
  // A first successful fetch leaves a reply in the Request, so each failing case below shows that
  // reply does not resurface.
  ASSERT_TRUE(timed_fetch(request, site.url("/"), std::nullopt, real_worker_env()).reply);
  site.set("/drop", ScriptedReply{.drop_connection = true});
  struct {
    const char* name;
    std::string url;
  } cases[] = {
      {"connection dropped", site.url("/drop")},
      {"unpinned name", "http://unpinned.test/"},
      {"refused port", "http://127.0.0.1:1/"},
  };
  for (const auto& c : cases) {
    const FetchResult r = timed_fetch(request, c.url, std::nullopt, real_worker_env());
    EXPECT_FALSE(r.reply) << c.name;
    EXPECT_NE(r.error, "") << c.name;
    EXPECT_THROW(r.reply_or_throw(), NoReplyError) << c.name;
  }
}

TEST(TimedFetchTest, ThePageGoesThroughTheProxy) {
  FixtureSite site;
  testing::TestServer proxy;
  proxy.set_fallback([](const testing::ReceivedRequest&) {
    return ScriptedReply{.status = 200, .body = "<p>via proxy</p>"};
  });
  Request request;
  const FetchResult r = timed_fetch(request, site.url("/"), proxy.base_url(), real_worker_env());
  ASSERT_TRUE(r.reply);
  EXPECT_EQ(r.reply->content(), "<p>via proxy</p>");
  EXPECT_EQ(proxy.requests().size(), 1u);
  // The fixture site never saw the path, so the page came only through the proxy.
  EXPECT_EQ(site.server.count("/"), 0u);
}

TEST(WorkerEnvTest, ChooseProxyDrawsFromTheList) {
  WorkerEnv env = real_worker_env();
  EXPECT_EQ(choose_proxy({}, env), std::nullopt);
  // A draw fixed to the last index makes the pick deterministic.
  env.draw = [](size_t n) { return n - 1; };
  EXPECT_EQ(choose_proxy({"http://a:1", "http://b:2"}, env), "http://b:2");
}

}  // namespace
}  // namespace audit
