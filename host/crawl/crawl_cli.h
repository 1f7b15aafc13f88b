// The parts of `siteaudit crawl`'s command line that need more than the
// option parser: the measure list of --options.
// Pure functions.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace audit::host {

// "all" (every key 1), "none" (every key 0) or a comma list of keys (those 1,
// the rest 0), by kCrawlOptionKeys. UsageError naming an unknown or empty
// key.
std::array<int64_t, 18> parse_measure_list(std::string_view list);

}  // namespace audit::host
