#include "host/crawl/crawl_cli.h"

#include <gtest/gtest.h>

#include "crawlProbe/crawl_options.h"
#include "host/kit/messages.h"

namespace audit::host {
namespace {

CrawlOptionValues only(std::initializer_list<std::string> keys) {
  CrawlOptionValues values{};
  for (size_t i = 0; i < kCrawlOptionKeys.size(); ++i) {
    for (const auto& key : keys) values[i] |= key == kCrawlOptionKeys[i];
  }
  return values;
}

TEST(CrawlCliTest, OptionsListTurnsOnTheNamedMeasuresAndRefusesOthers) {
  CrawlOptionValues all;
  all.fill(1);
  struct {
    const char* list;
    CrawlOptionValues values;
  } cases[] = {
      {"all", all},
      {"none", {}},
      {"words", only({"words"})},
      {"redirect_301,meta_title,redirect_301", only({"redirect_301", "meta_title"})},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_measure_list(c.list), c.values) << c.list;
  struct {
    const char* list;
    const char* error;
  } errors[] = {
      {"All", "unknown measure in --options: \"All\""},
      {"hash,colour", "unknown measure in --options: \"colour\""},
      {"hash,", "unknown measure in --options: \"\""},
      {"", "unknown measure in --options: \"\""},
  };
  for (const auto& e : errors) {
    try {
      parse_measure_list(e.list);
      ADD_FAILURE() << e.list;
    } catch (const UsageError& error) {
      EXPECT_STREQ(error.what(), e.error) << e.list;
    }
  }
}

}  // namespace
}  // namespace audit::host
