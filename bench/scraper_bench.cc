// Scraper cost against the bare parse, on the generated page of bench/pages.h.
// Goals: the whole scrape at most 2.5x the bare parse; 2 MB at most 2.2x the
// 1 MB time. Wall-clock times on a shared machine swing widely, and the bare
// parse alone grows faster than the page in time, not in instructions;
// bench/scraper_cost.sh gives the repeatable instruction-count ratios.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench/pages.h"
#include "bench/scraper_steps.h"
#include "scraper/scraper.h"

namespace audit {
namespace {

using bench::generate_page;
using bench::scrape_parsed;

void BM_BareParse(benchmark::State& state) {
  const std::string page = generate_page(static_cast<int>(state.range(0)));
  page::ensure_xml_init();
  for (auto _ : state) {
    benchmark::DoNotOptimize(bench::bare_parse(page));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(page.size()));
}

// parse_text alone: the parse plus the page index and the per-page reset.
void BM_ParseText(benchmark::State& state) {
  const std::string page = generate_page(static_cast<int>(state.range(0)));
  Scraper scraper;
  for (auto _ : state) benchmark::DoNotOptimize(scraper.parse_text(page));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(page.size()));
}

// The whole scrape: parse_text and every step after it.
void BM_Scrape(benchmark::State& state) {
  const std::string page = generate_page(static_cast<int>(state.range(0)));
  Scraper scraper;
  scraper.set_root_url("http://site.test/dir/page.html");
  for (auto _ : state) {
    scraper.parse_text(page);
    benchmark::DoNotOptimize(scrape_parsed(scraper, page));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(page.size()));
}

// On a shared machine the fastest repetition is the steadiest figure.
double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

BENCHMARK(BM_BareParse)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", fastest);
BENCHMARK(BM_ParseText)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", fastest);
// The steps after the parse alone, on a page parsed once.
void BM_ScrapeSteps(benchmark::State& state) {
  const std::string page = generate_page(static_cast<int>(state.range(0)));
  Scraper scraper;
  scraper.set_root_url("http://site.test/dir/page.html");
  scraper.parse_text(page);
  for (auto _ : state) benchmark::DoNotOptimize(scrape_parsed(scraper, page));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(page.size()));
}

BENCHMARK(BM_ScrapeSteps)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", fastest);
BENCHMARK(BM_Scrape)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", fastest);

// A service reply of 40,000 keys: read in one linear pass (it took 3 s when
// member lookups were linear searches).
void BM_ManyKeysReply(benchmark::State& state) {
  std::string body = "{";
  for (int i = 0; i < 40000; ++i)
    body += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  body += "\"count\":7}";
  Scraper scraper;
  for (auto _ : state) benchmark::DoNotOptimize(scraper.scrape_twitter(body));
}

BENCHMARK(BM_ManyKeysReply)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace audit

BENCHMARK_MAIN();
