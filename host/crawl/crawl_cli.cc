#include "host/crawl/crawl_cli.h"

#include "common/text.h"
#include "crawlProbe/crawl_options.h"
#include "host/kit/messages.h"

namespace audit::host {

CrawlOptionValues parse_measure_list(std::string_view list) {
  CrawlOptionValues values{};
  if (list == "all" || list == "none") {
    values.fill(list == "all" ? 1 : 0);
    return values;
  }
  size_t start = 0;
  for (;;) {
    const size_t comma = list.find(',', start);
    const std::string_view key = list.substr(start, comma - start);
    bool known = false;
    for (size_t i = 0; i < kCrawlOptionKeys.size(); ++i) {
      if (key == kCrawlOptionKeys[i]) {
        values[i] = 1;
        known = true;
      }
    }
    if (!known) throw UsageError("unknown measure in --options: \"" + std::string(key) + "\"");
    if (comma == std::string_view::npos) return values;
    start = comma + 1;
  }
}

}  // namespace audit::host
