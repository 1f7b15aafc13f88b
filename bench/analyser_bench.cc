// Cost of the analysis a single-page audit runs on a page (ratio, readability,
// MD5, duplicates, keyword checks) beside the bare libxml2 parse of the same
// page, for a page of about 1 MB and one twice that size. Goals: the analysis
// costs less than the parse; 2 MB at most 2.2x the 1 MB time.
#include <benchmark/benchmark.h>
#include <libxml/HTMLparser.h>

#include <cstdint>
#include <string>
#include <vector>

#include "analyser/analyser.h"

namespace {

struct Page {
  std::string html;
  std::string plaintext;  // what the scraper hands over: tags gone, one line
  std::vector<std::string> links, h1, h2, bolds, main_keywords;
};

// A deterministic English-like page: headings, paragraphs with bold words and
// links, some links repeated.
Page make_page(size_t target_bytes) {
  static const char* kWords[] = {
      "search",    "engine",  "optimisation", "page",        "content", "quality",   "link",
      "text",      "readers", "simple",       "the",         "a",       "of",        "and",
      "to",        "in",      "is",           "for",         "site",    "structure", "keyword",
      "title",     "heading", "useful",       "information", "people",  "make",      "table",
      "beautiful", "rhythm",  "university",   "together",    "often",   "more",      "than"};
  constexpr size_t kCount = sizeof(kWords) / sizeof(kWords[0]);
  uint64_t state = 42;
  auto next = [&] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<size_t>(state >> 33);
  };
  Page p;
  p.html = "<html><head><title>Search engine page quality</title></head><body>\n";
  size_t section = 0;
  while (p.html.size() < target_bytes) {
    const std::string h1 = std::string(kWords[next() % kCount]) + " " + kWords[next() % kCount];
    p.html += "<h1>" + h1 + "</h1>\n";
    p.h1.push_back(h1);
    for (int para = 0; para < 4; ++para) {
      const std::string h2 = kWords[next() % kCount];
      p.html += "<h2>" + h2 + "</h2>\n<p>";
      p.h2.push_back(h2);
      for (int w = 0; w < 80; ++w) {
        const std::string word = kWords[next() % kCount];
        const size_t kind = next() % 40;
        if (kind == 0) {
          p.html += "<b>" + word + "</b>";
          p.bolds.push_back(word);
        } else if (kind == 1) {
          const std::string href = "/page-" + std::to_string(next() % (section + 50));
          p.html += "<a href=\"" + href + "\">" + word + "</a>";
          p.links.push_back(href);
        } else {
          p.html += word;
        }
        p.html += (w % 12 == 11) ? ". " : " ";
      }
      p.html += "</p>\n";
    }
    ++section;
  }
  p.html += "</body></html>\n";
  bool in_tag = false;
  for (char c : p.html) {
    if (c == '<') in_tag = true;
    if (!in_tag) p.plaintext += c == '\n' ? ' ' : c;
    if (c == '>') in_tag = false;
  }
  p.main_keywords = {"search", "engine", "page", "quality", "content"};
  return p;
}

const Page& page_of(int64_t megabytes) {
  static const Page one = make_page(1 << 20);
  static const Page two = make_page(2 << 20);
  return megabytes == 1 ? one : two;
}

void BM_PageAnalysis(benchmark::State& state) {
  const Page& p = page_of(state.range(0));
  const std::string title = "Search engine page quality";
  audit::Analyser analyser;
  for (auto _ : state) {
    benchmark::DoNotOptimize(analyser.text_html_ratio(p.plaintext, p.html));
    benchmark::DoNotOptimize(analyser.max_advised_links(p.plaintext));
    benchmark::DoNotOptimize(analyser.analyse_text_readability(p.plaintext));
    benchmark::DoNotOptimize(analyser.generate_md5_sum(p.plaintext));
    benchmark::DoNotOptimize(analyser.find_duplicates(p.links));
    benchmark::DoNotOptimize(analyser.check_title_headers_keywords(p.h1, title));
    benchmark::DoNotOptimize(analyser.check_title_headers_keywords(p.h2, title));
    benchmark::DoNotOptimize(analyser.check_title_main_keywords(p.main_keywords, title));
    benchmark::DoNotOptimize(analyser.check_title_bolds(p.bolds, title));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(p.html.size()));
}
BENCHMARK(BM_PageAnalysis)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_BareParse(benchmark::State& state) {
  const Page& p = page_of(state.range(0));
  for (auto _ : state) {
    // The same parse as the scraping benchmark's baseline.
    htmlDocPtr doc =
        htmlReadMemory(p.html.data(), static_cast<int>(p.html.size()), nullptr, nullptr,
                       HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR |
                           HTML_PARSE_NOWARNING | HTML_PARSE_COMPACT);
    benchmark::DoNotOptimize(doc);
    xmlFreeDoc(doc);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(p.html.size()));
}
BENCHMARK(BM_BareParse)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
