// Cost of the analysis a single-page audit runs on a page (ratio, advised
// links, readability, MD5, duplicates, keyword checks) beside the bare libxml2
// parse of the same page: the generated page of bench/pages.h that the
// scraping benchmark uses, at 1 MB and twice that. The inputs come from the
// Scraper, as in the audit, before the timing. Goals: the analysis costs less
// than the parse; 2 MB at most 2.2x the 1 MB time. The crafted keyword page
// (1.2 MB: a title of distinct words that recur in the headings and bold
// texts) times the title keyword checks alone; goal well under a second.
#include <benchmark/benchmark.h>
#include <libxml/HTMLparser.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "analyser/analyser.h"
#include "bench/pages.h"
#include "scraper/scraper.h"

namespace {

struct Inputs {
  std::string html;
  std::string title;
  std::string plaintext;
  std::vector<std::string> links, h1, h2, strong, b, main_keywords;
};

Inputs scrape(std::string html) {
  Inputs in;
  in.html = std::move(html);
  audit::Scraper scraper;
  scraper.set_root_url("http://site.test/dir/page.html");
  scraper.parse_text(in.html);
  in.title = scraper.scrape_title();
  for (const auto& [word, count] : scraper.get_main_keywords(in.html, 10)) {
    in.main_keywords.push_back(word);
  }
  // The audit hands over the plain text with each line feed made a blank.
  in.plaintext = scraper.plaintext;
  for (char& c : in.plaintext) c = c == '\n' ? ' ' : c;
  in.links = scraper.scrape_links();
  const audit::Headers headers = scraper.scrape_headers();
  in.h1 = headers.h1_list;
  in.h2 = headers.h2_list;
  const audit::Bolds bolds = scraper.scrape_bolds();
  in.strong = bolds.strong_list;
  in.b = bolds.b_list;
  return in;
}

const Inputs& inputs_of(int64_t megabytes) {
  static const Inputs one = scrape(audit::bench::generate_page(1));
  static const Inputs two = scrape(audit::bench::generate_page(2));
  return megabytes == 1 ? one : two;
}

void BM_PageAnalysis(benchmark::State& state) {
  const Inputs& in = inputs_of(state.range(0));
  audit::Analyser analyser;
  for (auto _ : state) {
    benchmark::DoNotOptimize(analyser.analyse_text_readability(in.plaintext));
    benchmark::DoNotOptimize(analyser.generate_md5_sum(in.plaintext));
    benchmark::DoNotOptimize(analyser.text_html_ratio(in.plaintext, in.html));
    benchmark::DoNotOptimize(analyser.max_advised_links(in.plaintext));
    benchmark::DoNotOptimize(analyser.find_duplicates(in.links));
    benchmark::DoNotOptimize(analyser.check_title_headers_keywords(in.h1, in.title));
    benchmark::DoNotOptimize(analyser.check_title_headers_keywords(in.h2, in.title));
    benchmark::DoNotOptimize(analyser.check_title_main_keywords(in.main_keywords, in.title));
    benchmark::DoNotOptimize(analyser.check_title_bolds(in.strong, in.title));
    benchmark::DoNotOptimize(analyser.check_title_bolds(in.b, in.title));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(in.html.size()));
}
BENCHMARK(BM_PageAnalysis)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The five title keyword calls of an audit on the crafted page.
void BM_CraftedKeywordPage(benchmark::State& state) {
  static const Inputs in = scrape(audit::bench::crafted_keyword_page(1200 * 1000));
  audit::Analyser analyser;
  size_t matched = 0;
  for (auto _ : state) {
    matched = analyser.check_title_headers_keywords(in.h1, in.title).size();
    matched += analyser.check_title_headers_keywords(in.h2, in.title).size();
    matched += analyser.check_title_main_keywords(in.main_keywords, in.title).size();
    matched += analyser.check_title_bolds(in.strong, in.title).size();
    matched += analyser.check_title_bolds(in.b, in.title).size();
    benchmark::DoNotOptimize(matched);
  }
  state.counters["page_bytes"] = static_cast<double>(in.html.size());
  state.counters["matched"] = static_cast<double>(matched);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(in.html.size()));
}
BENCHMARK(BM_CraftedKeywordPage)->Unit(benchmark::kMillisecond);

void BM_BareParse(benchmark::State& state) {
  const Inputs& in = inputs_of(state.range(0));
  for (auto _ : state) {
    // The same parse as the scraping benchmark's baseline.
    htmlDocPtr doc =
        htmlReadMemory(in.html.data(), static_cast<int>(in.html.size()), nullptr, nullptr,
                       HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR |
                           HTML_PARSE_NOWARNING | HTML_PARSE_COMPACT);
    benchmark::DoNotOptimize(doc);
    xmlFreeDoc(doc);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(in.html.size()));
}
BENCHMARK(BM_BareParse)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
