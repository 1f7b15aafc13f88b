// Peak memory of one scrape (parse_text and every step the single-page audit
// runs after it) on a generated or crafted page, one page per process so that
// the peak is this page's. Goal: at most 40 MB per MB of page above a fixed
// base of 64 MB.
// Usage: scraper_memory generated MEGABYTES | base-href KILOBYTES | deep DEPTH
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bench/pages.h"
#include "bench/scraper_steps.h"
#include "scraper/scraper.h"

namespace {

double peak_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view kind = argc == 3 ? argv[1] : "";
  const long n = argc == 3 ? std::atol(argv[2]) : 0;
  std::string page;
  if (kind == "generated") {
    page = audit::bench::generate_page(static_cast<int>(n));
  } else if (kind == "base-href") {
    page = audit::bench::generate_base_href_page(static_cast<size_t>(n) * 1000);
  } else if (kind == "deep") {
    page = audit::bench::generate_deep_page(static_cast<int>(n));
  } else {
    std::fprintf(stderr, "usage: %s generated MEGABYTES | base-href KILOBYTES | deep DEPTH\n",
                 argv[0]);
    return 2;
  }
  audit::page::ensure_xml_init();
  audit::Scraper scraper;
  scraper.set_root_url("http://site.test/dir/page.html");
  const double before = peak_mb();
  size_t found = scraper.parse_text(page).value_or(0);
  const double parsed = peak_mb();
  found += audit::bench::scrape_parsed(scraper, page);
  const double after = peak_mb();
  const double page_mb = static_cast<double>(page.size()) / (1 << 20);
  std::printf(
      "%s %ld: page %.2f MB; peak %.1f MB: %.1f before, %.1f after parse_text; %.1f MB per MB "
      "of page above the start (parse_text alone %.1f); %zu found\n",
      argv[1], n, page_mb, after, before, parsed, (after - before) / page_mb,
      (parsed - before) / page_mb, found);
  return 0;
}
