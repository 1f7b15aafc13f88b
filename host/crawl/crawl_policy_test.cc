#include "host/crawl/crawl_policy.h"

#include <gtest/gtest.h>

namespace audit::host {
namespace {

TEST(CrawlPolicyTest, OnlyLinksOnTheStartsHostAndPortAreQueuedOnce) {
  struct {
    const char* link;
    const char* queued;  // nullptr: not queued
  } cases[] = {
      {"http://site.test/a", "http://site.test/a"},
      {"HTTP://SITE.test/A?x=1#part", "http://site.test/A?x=1"},
      {"http://site.test/a#other-part", nullptr},
      {"https://site.test/b", "https://site.test/b"},
      {"http://site.test:80/c", "http://site.test:80/c"},
      {"http://site.test/c", nullptr},
      {"http://SITE.test:80/a", nullptr},
      {"https://site.test:443/d", "https://site.test:443/d"},
      {"http://site.test:8080/e", nullptr},
      {"https://site.test:80/f", nullptr},
      {"http://www.site.test/g", nullptr},
      {"http://sub.site.test/h", nullptr},
      {"http://other.test/i", nullptr},
      {"ftp://site.test/j", nullptr},
      {"mailto:someone@site.test", nullptr},
      {"/relative", nullptr},
      {"http://site.test/#top", nullptr},  // the start itself
      {"http://site.test", nullptr},
      // User information: the crawl sends no credentials a page names (and
      // its password reaches the crawl masked).
      {"http://user:pw@Site.Test/k", nullptr},
      {"http://alice:***@site.test/k2", nullptr},
      {"http://alice@site.test/k3", nullptr},
      {"http://evil.test:1\\@site.test/x", nullptr},
      // As the fetch sends it: "/a b" and "/a%20b" are one address.
      {"http://site.test/a b", "http://site.test/a%20b"},
      {"http://site.test/a%20b", nullptr},
      {"http://site.test/caf\xc3\xa9?q=1 2", "http://site.test/caf%C3%A9?q=1%202"},
      {"http://site.test/caf%C3%A9?q=1%202", nullptr},
  };
  Frontier frontier("http://site.test/", 0);
  for (const auto& c : cases) {
    const auto queued = frontier.offer(c.link);
    EXPECT_EQ(queued, c.queued ? std::optional<std::string>(c.queued) : std::nullopt) << c.link;
  }
  EXPECT_EQ(frontier.size(), 8u);
  EXPECT_EQ(frontier.address(0), "http://site.test/");

  Frontier on_port("http://site.test:8080#start", 0);
  EXPECT_EQ(on_port.offer("http://site.test:8080/"), std::nullopt);
  EXPECT_EQ(on_port.offer("http://site.test:8080?q"), "http://site.test:8080/?q");
  EXPECT_EQ(on_port.offer("http://site.test:8080/?q"), std::nullopt);
  EXPECT_EQ(on_port.offer("http://SITE.test:08080/x"), "http://site.test:08080/x");
  EXPECT_EQ(on_port.offer("http://site.test/y"), std::nullopt);

  // The start's user information makes no second page of it: links come
  // back resolved without it.
  Frontier with_password("http://u:secret@site.test/", 0);
  EXPECT_EQ(with_password.offer("http://site.test/"), std::nullopt);
  EXPECT_EQ(with_password.offer("http://site.test/a"), "http://site.test/a");
}

// Forms that never change what an address means are one address, queued
// and printed in one form: escapes in normal form, the host's IDNA name.
TEST(CrawlPolicyTest, FormsOfOneAddressAreQueuedOnceInNormalForm) {
  struct {
    const char* link;
    const char* queued;  // nullptr: not queued
  } cases[] = {
      {"http://site.test/caf%c3%a9", "http://site.test/caf%C3%A9"},
      {"http://site.test/caf%C3%A9", nullptr},
      {"http://site.test/caf\xc3\xa9", nullptr},
      {"http://site.test/%7Euser", "http://site.test/~user"},
      {"http://site.test/~user", nullptr},
      {"http://site.test/%7euser#x", nullptr},
      {"http://site.test/a%2fb?q=%3d", "http://site.test/a%2Fb?q=%3D"},
      {"http://site.test/a%2Fb?q=%3D", nullptr},
      {"http://site.test/a/b?q==", "http://site.test/a/b?q=="},  // a reserved escape stays apart
      {"http://b\303\274cher.test/x", nullptr},                  // another host
      // Dot segments go once decoded: the fetch resolves them away too.
      {"http://site.test/r/%2e%2e/up1", "http://site.test/up1"},
      {"http://site.test/up1", nullptr},
      {"http://site.test/r/./%2E%2e/up1", nullptr},
      // A lone "%" is escaped, so no escape forms behind it.
      {"http://site.test/r/%%34%31", "http://site.test/r/%2541"},
      {"http://site.test/r/%2541", nullptr},
      {"http://site.test/r/A", "http://site.test/r/A"},
      // A fully qualified name is the same host; an empty path the root.
      {"http://site.test./t", "http://site.test/t"},
      {"http://site.test?q", "http://site.test/?q"},
  };
  Frontier frontier(crawl_address("http://site.test/"), 0);
  for (const auto& c : cases) {
    const auto queued = frontier.offer(c.link);
    EXPECT_EQ(queued, c.queued ? std::optional<std::string>(c.queued) : std::nullopt) << c.link;
    // The queued form is its own crawl form, and reported as itself.
    if (c.queued) {
      EXPECT_EQ(crawl_address(c.queued), c.queued) << c.link;
    }
  }
  for (size_t i = 1; i < frontier.size(); ++i) {
    EXPECT_TRUE(frontier.mark_reported(frontier.address(i))) << frontier.address(i);
  }
}

TEST(CrawlPolicyTest, OneHostUnderItsUnicodeAndIdnaNames) {
  const char* const kStarts[] = {"http://b\303\274cher.test/", "http://xn--bcher-kva.test/",
                                 "http://B\303\234CHER.test/"};
  for (const char* start : kStarts) {
    const std::string form = crawl_address(start);
    EXPECT_EQ(form, "http://xn--bcher-kva.test/") << start;
    Frontier frontier(form, 0);
    EXPECT_EQ(frontier.offer("http://XN--BCHER-KVA.test/a"), "http://xn--bcher-kva.test/a")
        << start;
    EXPECT_EQ(frontier.offer("http://b\303\274cher.test/a"), std::nullopt) << start;
    EXPECT_EQ(frontier.offer("http://B\303\234CHER.test/b"), "http://xn--bcher-kva.test/b")
        << start;
    EXPECT_EQ(frontier.offer("http://bucher.test/c"), std::nullopt) << start;
    EXPECT_EQ(frontier.offer("http://xn--bcher-kva.test/"), std::nullopt) << start;
  }
}

TEST(CrawlPolicyTest, TheLimitCountsTheStart) {
  Frontier frontier("http://site.test/", 3);
  EXPECT_TRUE(frontier.offer("http://site.test/1"));
  EXPECT_TRUE(frontier.offer("http://site.test/2"));
  EXPECT_FALSE(frontier.offer("http://site.test/3"));
  EXPECT_EQ(frontier.size(), 3u);
  Frontier only_start("http://site.test/", 1);
  EXPECT_FALSE(only_start.offer("http://site.test/1"));
}

TEST(CrawlPolicyTest, AddressesAreHandedOutInOrderAndReportedOnce) {
  Frontier frontier("http://site.test/", 0);
  std::vector<std::string> offered;
  // Enough to make the table grow several times; some keys differ from the
  // queued text (a default port, an empty path).
  for (int i = 0; i < 1000; ++i) {
    const std::string link = "http://site.test" + std::string(i % 7 ? "" : ":80") + "/p" +
                             std::to_string(i) + (i % 5 ? "" : "?q");
    ASSERT_EQ(frontier.offer(link), link);
    offered.push_back(link);
  }
  for (const std::string& link : offered) EXPECT_EQ(frontier.offer(link), std::nullopt) << link;
  EXPECT_EQ(frontier.offer("http://site.test:80/p7"), std::nullopt);
  EXPECT_EQ(frontier.offer("http://site.test/p14"), std::nullopt);

  EXPECT_EQ(frontier.hand_out(), "http://site.test/");
  for (const std::string& link : offered) EXPECT_EQ(frontier.hand_out(), link);
  EXPECT_EQ(frontier.hand_out(), std::nullopt);
  EXPECT_EQ(frontier.handed_out(), 1001u);

  EXPECT_TRUE(frontier.mark_reported("http://site.test/"));
  EXPECT_FALSE(frontier.mark_reported("http://site.test/"));
  EXPECT_TRUE(frontier.mark_reported(offered[7]));
  EXPECT_FALSE(frontier.mark_reported("http://site.test/unknown"));
  EXPECT_TRUE(frontier.reported(0) && frontier.reported(8));
  EXPECT_FALSE(frontier.reported(1));
}

}  // namespace
}  // namespace audit::host
