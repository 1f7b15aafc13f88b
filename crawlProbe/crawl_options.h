// The names of the crawl's measures in the host's option table: the
// contract between the crawl worker and the hosts that fill the table.
#pragma once

#include <array>

namespace audit {

// The 18 option keys, in the order of the record they fill.
// clang-format off
inline constexpr std::array<const char*, 18> kCrawlOptionKeys = {
    "meta_title", "meta_description", "meta_keywords", "canonical", "friendly_url",
    "canonical_match", "external_links", "internal_links", "breadcrumbs", "html_ratio",
    "words", "characters", "headers", "keywords_title_h1", "keywords_title_h2",
    "keywords_title_strong", "hash", "redirect_301"};
// clang-format on

}  // namespace audit
