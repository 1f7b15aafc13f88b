// A repeatable cost figure for the scraper benchmark: run under
// `valgrind --tool=callgrind --collect-atstart=no --toggle-collect=scraper_cost_measured`
// (see scraper_cost.sh), only the measured loop is counted, so instruction
// counts do not swing with the machine's load as wall-clock times do.
// Usage: scraper_cost bare|scrape MEGABYTES ITERATIONS
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bench/pages.h"
#include "bench/scraper_steps.h"
#include "scraper/scraper.h"

namespace audit {
namespace {

size_t scrape(Scraper& scraper, const std::string& page) {
  const size_t parsed = scraper.parse_text(page).value_or(0);
  return parsed + bench::scrape_parsed(scraper, page);
}

}  // namespace
}  // namespace audit

// The counted region; extern "C" so that callgrind can toggle on its plain name.
extern "C" __attribute__((noinline)) size_t scraper_cost_measured(bool bare, audit::Scraper& s,
                                                                  const std::string& page,
                                                                  int iterations) {
  size_t found = 0;
  for (int i = 0; i < iterations; ++i) {
    found += bare ? audit::bench::bare_parse(page) : audit::scrape(s, page);
  }
  return found;
}

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s bare|scrape MEGABYTES ITERATIONS\n", argv[0]);
    return 2;
  }
  const bool bare = std::string_view(argv[1]) == "bare";
  const std::string page = audit::bench::generate_page(std::atoi(argv[2]));
  const int iterations = std::atoi(argv[3]);
  audit::page::ensure_xml_init();
  audit::Scraper scraper;
  scraper.set_root_url("http://site.test/dir/page.html");
  // One uncounted round first, so the counted ones see the steady state of a
  // worker that reuses its Scraper (an earlier page held while the next parses).
  size_t found = bare ? audit::bench::bare_parse(page) : audit::scrape(scraper, page);
  found += scraper_cost_measured(bare, scraper, page, iterations);
  std::printf("%zu\n", found);
  return 0;
}
