// The parts of `siteaudit crawl`'s command line that need more than the
// option parser: the measure list of --options.
// Pure functions.
#pragma once

#include <string_view>

#include "crawlProbe/crawl_options.h"

namespace audit::host {

// "all" (every key 1), "none" (every key 0) or a comma list of keys (those 1,
// the rest 0), by kCrawlOptionKeys. UsageError naming an unknown or empty
// key.
CrawlOptionValues parse_measure_list(std::string_view list);

}  // namespace audit::host
