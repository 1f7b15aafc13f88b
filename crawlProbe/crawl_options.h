// The names of the crawl's measures in the host's option table: the
// contract between the crawl worker and the hosts that fill the table.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace audit {

// The option keys, in the order of the record they fill. Every count and
// every per-key array is derived from this one list.
// clang-format off
inline constexpr auto kCrawlOptionKeys = std::to_array<const char*>({
    "meta_title", "meta_description", "meta_keywords", "canonical", "friendly_url",
    "canonical_match", "external_links", "internal_links", "breadcrumbs", "html_ratio",
    "words", "characters", "headers", "keywords_title_h1", "keywords_title_h2",
    "keywords_title_strong", "hash", "redirect_301"});
// clang-format on

// One value per option key, in the keys' order.
using CrawlOptionValues = std::array<int64_t, kCrawlOptionKeys.size()>;

namespace crawl_options_detail {
constexpr bool keys_distinct() {
  for (size_t i = 0; i < kCrawlOptionKeys.size(); ++i) {
    for (size_t j = i + 1; j < kCrawlOptionKeys.size(); ++j) {
      if (std::string_view(kCrawlOptionKeys[i]) == kCrawlOptionKeys[j]) return false;
    }
  }
  return true;
}
}  // namespace crawl_options_detail

// A key named twice would set two values from one name in --options.
static_assert(crawl_options_detail::keys_distinct(), "crawl option keys must be distinct");

}  // namespace audit
