// A repeatable cost figure for the scraper benchmark: run under
// `valgrind --tool=callgrind --collect-atstart=no --toggle-collect=scraper_cost_measured`
// (see scraper_cost.sh), only the measured loop is counted, so instruction
// counts do not swing with the machine's load as wall-clock times do.
// Usage: scraper_cost bare|parse|steps|scrape MEGABYTES ITERATIONS
// (parse: parse_text alone; steps: the scrapers on a page parsed once)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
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

// What one counted iteration runs.
enum class Mode { kBare, kParse, kSteps, kScrape };

size_t run(Mode mode, audit::Scraper& s, const std::string& page) {
  switch (mode) {
    case Mode::kBare:
      return audit::bench::bare_parse(page);
    case Mode::kParse:
      return s.parse_text(page).value_or(0);
    case Mode::kSteps:
      return audit::bench::scrape_parsed(s, page);
    case Mode::kScrape:
      break;
  }
  return audit::scrape(s, page);
}

// The counted region; extern "C" so that callgrind can toggle on its plain name.
extern "C" __attribute__((noinline)) size_t scraper_cost_measured(Mode mode, audit::Scraper& s,
                                                                  const std::string& page,
                                                                  int iterations) {
  size_t found = 0;
  for (int i = 0; i < iterations; ++i) found += run(mode, s, page);
  return found;
}

int main(int argc, char** argv) {
  const std::string_view modes[] = {"bare", "parse", "steps", "scrape"};
  const auto* named = argc == 4 ? std::find(std::begin(modes), std::end(modes), argv[1]) : nullptr;
  if (named == nullptr || named == std::end(modes)) {
    std::fprintf(stderr, "usage: %s bare|parse|steps|scrape MEGABYTES ITERATIONS\n", argv[0]);
    return 2;
  }
  const Mode mode = static_cast<Mode>(named - std::begin(modes));
  const std::string page = audit::bench::generate_page(std::atoi(argv[2]));
  const int iterations = std::atoi(argv[3]);
  audit::page::ensure_xml_init();
  audit::Scraper scraper;
  scraper.set_root_url("http://site.test/dir/page.html");
  // One uncounted whole scrape first: the counted rounds then see the steady
  // state of a worker that reuses its Scraper (an earlier page held while the
  // next one parses), and "steps" has its parsed page.
  size_t found =
      mode == Mode::kBare ? audit::bench::bare_parse(page) : audit::scrape(scraper, page);
  found += scraper_cost_measured(mode, scraper, page, iterations);
  std::printf("%zu\n", found);
  return 0;
}
