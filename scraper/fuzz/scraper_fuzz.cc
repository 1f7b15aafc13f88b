// libFuzzer target: arbitrary bytes through parse_text and every scraper the
// workers call, and through the four service-reply readers. The first line of
// the input, when short, is the root address. Any sanitizer report, or an
// indexed query that selects other nodes than its XPath form, is a crash.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "config/config.h"
#include "scraper/cleaner.h"
#include "scraper/links.h"
#include "scraper/page_index.h"
#include "scraper/page_model.h"
#include "scraper/page_queries.h"
#include "scraper/scraper.h"
#include "scraper/tree_arena.h"

namespace {

audit::Scraper& shared_scraper() {
  // One object for every input, as a crawl worker reuses its Scraper.
  static audit::Scraper* scraper = [] {
    audit::config::set_with_defaults({{"RESOLVE_ONLY", true}});
    initscraper();
    return new audit::Scraper();
  }();
  return *scraper;
}

void check_queries(const xmlDoc* doc) {
  const audit::page::Index index(doc);
  for (const audit::page::PageQuery* query : audit::page::all_page_queries()) {
    if (query->select(index) != audit::page::select(doc, query->xpath)) {
      std::fprintf(stderr, "indexed query differs from XPath: %s\n", query->xpath);
      std::abort();
    }
  }
}

// A crawl's tree answers the crawl's queries, and gives the page's text, as
// the whole tree does.
void check_crawl_tree(std::string_view page, const std::optional<std::string>& charset) {
  // A page refused (an element of too many attributes) is refused by both.
  bool refused = false;
  const auto parse = [&](audit::page::TreeElements elements, std::vector<std::string>* hrefs) {
    try {
      return audit::page::parse_html(page, charset, elements, hrefs);
    } catch (const std::runtime_error&) {
      refused = true;
      return audit::page::Doc();
    }
  };
  const audit::page::Doc whole = parse(audit::page::TreeElements::kAll, nullptr);
  const bool whole_refused = std::exchange(refused, false);
  std::vector<std::string> hrefs;
  const audit::page::Doc crawl = parse(audit::page::TreeElements::kCrawl, &hrefs);
  if (whole_refused != refused) {
    std::fprintf(stderr, "one tree refused where the other was made\n");
    std::abort();
  }
  if ((whole == nullptr) != (crawl == nullptr)) {
    std::fprintf(stderr, "a crawl tree where the whole tree has none, or the reverse\n");
    std::abort();
  }
  if (whole == nullptr) return;
  const audit::page::Index whole_index(whole.get());
  const audit::page::Index crawl_index(crawl.get());
  for (const audit::page::PageQuery* query : audit::page::crawl_page_queries()) {
    if (audit::page::run_strings(*query, crawl_index) !=
        audit::page::run_strings(*query, whole_index)) {
      std::fprintf(stderr, "the crawl tree answers otherwise: %s\n", query->xpath);
      std::abort();
    }
  }
  // Headings and bold texts join as on the whole tree, a line break's blank
  // included.
  for (const audit::page::PageQuery* query : audit::page::joined_text_queries()) {
    if (audit::page::joined_texts(query->select(crawl_index), SIZE_MAX) !=
        audit::page::joined_texts(query->select(whole_index), SIZE_MAX)) {
      std::fprintf(stderr, "the crawl tree joins texts otherwise: %s\n", query->xpath);
      std::abort();
    }
  }
  if (hrefs != audit::page::run_strings(audit::page::queries::kLinks, whole_index)) {
    std::fprintf(stderr, "the crawl's hrefs differ from the anchors' on the whole tree\n");
    std::abort();
  }
  // The crawl tree puts a blank where a block it drops parted two texts:
  // the only bytes it adds.
  if (audit::page::clean_text(crawl.get()) != audit::page::clean_text(whole.get()) ||
      crawl_index.text_bytes() < whole_index.text_bytes()) {
    std::fprintf(stderr, "the crawl tree's text differs\n");
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string root = "http://site.test/dir/page.html?q=1";
  std::string_view page = input;
  const size_t line = input.find('\n');
  if (line != std::string_view::npos && line < 200) {
    root = std::string(input.substr(0, line));
    page = input.substr(line + 1);
  }

  // The reply's charset, by the input's length: none, one the page may
  // contradict, one that reads two bytes a character, an unknown name.
  static const std::optional<std::string> charsets[] = {std::nullopt, "windows-1251", "utf-16le",
                                                        "x-bogus", "shift_jis"};
  const std::optional<std::string>& charset = charsets[size % std::size(charsets)];

  audit::Scraper& s = shared_scraper();
  // Half the inputs are read as a crawl worker reads them, every libxml2
  // block cut from an arena; the page goes before the arena's scope ends.
  static audit::page::TreeArena arena;
  std::optional<audit::page::TreeArena::Scope> scope;
  if ((size / 5) % 2 == 1) scope.emplace(arena);
  s.set_root_url(root);
  check_crawl_tree(page, charset);
  if (s.parse_text(page, charset)) {
    check_queries(s.html.get());
    s.scrape_title();
    s.scrape_meta_description();
    s.scrape_meta_keywords();
    s.scrape_meta_robots();
    s.scrape_canonical();
    s.check_breadcrumbs();
    s.scrape_publisher();
    s.scrape_author();
    s.scrape_google_verification();
    s.scrape_bing_verification();
    s.scrape_yandex_verification();
    s.scrape_charset();
    s.scrape_links();
    s.scrape_bolds();
    s.scrape_headers();
    s.scrape_nofollow_links();
    s.scrape_notitle_links();
    const audit::ClassifiedLinks split = s.classify_links();
    s.scrape_feeds();
    s.scrape_docs(split.internal);
    s.scrape_multimedia();
    s.scrape_images();
  }
  s.get_main_keywords(page, 10);
  s.strip_tags(page);
  audit::make_link(root, page.substr(0, 300));

  s.scrape_alexa(input);
  s.scrape_facebook(input);
  s.scrape_plusone(input);
  s.scrape_twitter(input);
  s.release_page();
  return 0;
}
