// Scraper cost against the bare parse. A page of N MB carries N x (5,000
// links, 2,000 images, 500 headings, 1,000 bold texts) and filler text, so
// every step sees the page grow in proportion. Goals: the whole scrape at
// most 2.5x the bare parse; 2 MB at most 2.2x the 1 MB time.
#include <benchmark/benchmark.h>
#include <libxml/HTMLparser.h>

#include <string>

#include "scraper/scraper.h"

namespace audit {
namespace {

std::string generate_page(int megabytes) {
  const size_t target = static_cast<size_t>(megabytes) << 20;
  const int n = megabytes;
  std::string page =
      "<!DOCTYPE html><html><head><meta charset='utf-8'><title>Generated page</title>"
      "<meta name='description' content='A generated page'><meta name='keywords' content='k'>"
      "<link rel='canonical' href='http://site.test/'><link rel='alternate' href='/feed'>"
      "</head><body>";
  const std::string filler =
      "<p>Lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor "
      "incididunt labore dolore magna aliqua quis nostrud exercitation ullamco laboris.</p>\n";
  // Spread the elements evenly through the filler.
  const int links = 5000 * n, images = 2000 * n, headings = 500 * n, bolds = 1000 * n;
  const int items = links + images + headings + bolds;
  const size_t per_item = target / static_cast<size_t>(items);
  for (int i = 0; i < items; ++i) {
    const std::string k = std::to_string(i);
    if (i % 17 < 10) {
      page += "<a href='/page" + k + (i % 3 ? ".html'" : ".pdf' rel='nofollow'") + ">link " + k +
              "</a>";
    } else if (i % 17 < 14) {
      page +=
          "<img src='/img" + k + ".png'" + (i % 2 ? " alt='picture " + k + "'" : " alt=''") + ">";
    } else if (i % 17 < 15) {
      page += "<h" + std::to_string(1 + i % 6) + ">Heading " + k + "</h" +
              std::to_string(1 + i % 6) + ">";
    } else {
      page += (i % 2 ? "<strong>bold " : "<b>bold ") + k + (i % 2 ? "</strong>" : "</b>");
    }
    while (page.size() < per_item * static_cast<size_t>(i + 1)) page += filler;
  }
  page += "</body></html>";
  return page;
}

void BM_BareParse(benchmark::State& state) {
  const std::string page = generate_page(static_cast<int>(state.range(0)));
  page::ensure_xml_init();
  for (auto _ : state) {
    xmlDoc* doc = htmlReadMemory(page.data(), static_cast<int>(page.size()), nullptr, nullptr,
                                 HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR |
                                     HTML_PARSE_NOWARNING | HTML_PARSE_COMPACT);
    benchmark::DoNotOptimize(doc);
    xmlFreeDoc(doc);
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

// What the single-page audit calls on a parsed page, in its order.
size_t scrape_parsed(Scraper& scraper, const std::string& page) {
  size_t found = 0;
  scraper.scrape_title();
  scraper.scrape_meta_description();
  scraper.scrape_meta_keywords();
  scraper.scrape_meta_robots();
  scraper.scrape_canonical();
  scraper.check_breadcrumbs();
  scraper.scrape_publisher();
  scraper.scrape_author();
  scraper.scrape_google_verification();
  scraper.scrape_bing_verification();
  scraper.scrape_yandex_verification();
  scraper.scrape_charset();
  found += scraper.get_main_keywords(page, 10).size();
  found += scraper.scrape_links().size();
  found += scraper.scrape_bolds().strong_list.size();
  found += scraper.scrape_headers().h1_list.size();
  found += scraper.scrape_nofollow_links().size();
  found += scraper.scrape_notitle_links().size();
  const ClassifiedLinks split = scraper.classify_links();
  found += scraper.scrape_feeds().size();
  found += scraper.scrape_docs(split.internal).docs_internal.size();
  found += scraper.scrape_multimedia().multimedia_internal.size();
  found += scraper.scrape_images().images_alt.size();
  return found;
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

BENCHMARK(BM_BareParse)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseText)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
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

BENCHMARK(BM_ScrapeSteps)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scrape)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace audit

BENCHMARK_MAIN();
