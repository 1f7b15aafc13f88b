#include "crawlProbe/crawl_record.h"

#include <initializer_list>
#include <span>

#include "common/labels.h"
#include "common/stop.h"
#include "pageProbe/audit_pipeline.h"

namespace audit {

// The record holds the status code, then one label per measure.
static_assert(label::kCrawlRecord.size() == kCrawlOptionKeys.size() + 1,
              "one record label per crawl option key");

namespace {

// The option tests: a key is on when its value equals 1 (any other value is
// off); a missing key fails the page at the first test that reads it.
class Options {
 public:
  explicit Options(const OptionLookup& lookup) : lookup_(lookup) {}

  bool equals(const char* key, int64_t wanted) const {
    std::optional<int64_t> value = lookup_(key);
    if (!value) throw MissingOptionError(key);
    return *value == wanted;
  }
  bool on(const char* key) const { return equals(key, 1); }
  // Reads the keys in the order given and stops at the first that is on.
  bool any_on(std::initializer_list<const char*> keys) const {
    for (const char* key : keys) {
      if (on(key)) return true;
    }
    return false;
  }

 private:
  const OptionLookup& lookup_;
};

template <typename List>
int64_t count(const List& list) {
  return static_cast<int64_t>(list.size());
}

// The page's text without markup, line feeds made blanks. Takes the
// Scraper's copy: nothing reads it again for this page.
std::string plain_text_of(Scraper& scraper, std::string_view html_as_text) {
  scraper.strip_tags(html_as_text);
  std::string text = std::move(scraper.plaintext);
  scraper.plaintext.clear();
  for (char& c : text) {
    if (c == '\n') c = ' ';
  }
  return text;
}

// Levels 1 to 3: texts, summaries and the title keyword checks.
void headings_step(CrawlState& s, const Options& opt) {
  s.headers = s.scraper->scrape_headers();
  const Headers& h = *s.headers;
  // Trimmed texts stay UTF-8: a heading in any script is a heading.
  const std::array<TextList, 3> levels = {trimmed_texts(h.h1_list), trimmed_texts(h.h2_list),
                                          trimmed_texts(h.h3_list)};
  s.headers_dict = headers_dict_of(levels);
  s.headers_list = headers_list_of(s.headers_dict);
  const auto counts = heading_counts(h);
  s.headers_in_numbers = headers_in_numbers_of(std::span(counts).first(3));
  // With the title option at 0 the headings step still takes the title.
  if (opt.equals("meta_title", 0)) s.meta_title = s.scraper->scrape_title();
  if (opt.on("keywords_title_h1")) {
    s.h1s_with_title_keywords =
        s.analyser->check_title_headers_keywords(levels[0], s.meta_title.as_text());
  }
  if (opt.on("keywords_title_h2")) {
    s.h2s_with_title_keywords =
        s.analyser->check_title_headers_keywords(levels[1], s.meta_title.as_text());
  }
  if (opt.on("keywords_title_strong")) {
    s.bolds = s.scraper->scrape_bolds();
    s.strong_title_bolds =
        s.analyser->check_title_bolds(trimmed_texts(s.bolds->strong_list), s.meta_title.as_text());
  }
}

}  // namespace

TextList measure_page(CrawlState& s, const CrawlPage& page, const OptionLookup& options) {
  const Options opt(options);
  Scraper& scraper = *s.scraper;
  const Analyser& analyser = *s.analyser;
  if (opt.on("meta_title")) s.meta_title = scraper.scrape_title();
  if (opt.on("meta_description")) s.meta_description = scraper.scrape_meta_description();
  if (opt.on("meta_keywords")) s.meta_keywords = scraper.scrape_meta_keywords();
  if (opt.on("canonical")) s.canonical = scraper.scrape_canonical();
  if (opt.on("friendly_url")) s.friendly_url = analyser.friendly_url(page.url);
  // Compares with the canonical the page has so far: one blank unless the
  // canonical option scraped it.
  if (opt.on("canonical_match")) {
    s.canonical_match =
        analyser.check_canonical_match(page.url, s.canonical.as_text(), scraper.base_address());
  }
  // Each link held once: the page's resolved addresses are taken from the
  // Scraper into the two lists, and of the external ones only the count is
  // read.
  throw_if_stopped(page.stop);
  ClassifiedLinks classified = scraper.take_page_links();
  throw_if_stopped(page.stop);
  if (opt.on("external_links")) s.external_count = count(classified.external);
  classified.external = {};
  if (opt.on("internal_links")) s.internal_count = count(classified.internal);
  if (opt.on("breadcrumbs")) s.breadcrumbs = scraper.check_breadcrumbs();

  // The ratio of this page only: a ratio left from an earlier page never
  // reaches the counts.
  std::optional<Ratio> ratio;
  if (opt.any_on({"html_ratio", "words", "characters"})) {
    s.plaintext = plain_text_of(scraper, page.html_as_text);
    ratio = analyser.text_html_ratio(s.plaintext, page.html_as_text);
    s.html_ratio = ratio->text_html_ratio;
  }
  throw_if_stopped(page.stop);
  if (opt.any_on({"headers", "keywords_title_h1", "keywords_title_h2"})) headings_step(s, opt);
  throw_if_stopped(page.stop);

  if (opt.any_on({"hash", "words", "characters"}) && !ratio) {
    // The ratio step made the same text when it ran.
    s.plaintext = plain_text_of(scraper, page.html_as_text);
  }
  if (opt.on("hash")) s.md5_hash = analyser.generate_md5_sum(s.plaintext);
  if (opt.on("words") && ratio) s.words_count = ratio->words_count;
  if (opt.on("characters") && ratio) s.characters_count = ratio->text_content_len;
  // The tree has given all it has to give: it need not wait for the twin.
  // The internal links stay until the page is reported and weigh on the
  // budget as a page of a tenth of their bytes would (its tree takes about
  // ten times it): a page of a million links keeps its share, so the next
  // such page does not parse beside them.
  size_t links_bytes = 0;
  for (const std::string& link : classified.internal) links_bytes += sizeof link + link.size();
  s.end_page_tree(links_bytes / 10);
  throw_if_stopped(page.stop);
  if (opt.on("redirect_301")) s.www_301 = analyser.check_www_301(page.url, page.proxy, page.stop);
  throw_if_stopped(page.stop);
  return std::move(classified.internal);
}

ResultDict build_record(const CrawlState& s) {
  namespace l = label;
  ResultDict d;
  d.set(l::kStatusCode, s.status_code);
  d.set(l::kMetaTitle, s.meta_title);
  d.set(l::kMetaDescription, s.meta_description);
  d.set(l::kMetaKeywords, s.meta_keywords);
  d.set(l::kCanonical, s.canonical);
  d.set(l::kFriendlyUrl, s.friendly_url);
  d.set(l::kCanonicalMatch, to_text(s.canonical_match));
  d.set(l::kWww301Redirect, to_text(s.www_301));
  d.set(l::kInternalLinks, s.internal_count);
  d.set(l::kExternalLinks, s.external_count);
  d.set(l::kBreadcrumbs, s.breadcrumbs);
  d.set(l::kTextHtmlRatio, s.html_ratio);
  d.set(l::kCrawlKeywordsInH1, count(s.h1s_with_title_keywords));
  d.set(l::kCrawlKeywordsInH2, count(s.h2s_with_title_keywords));
  d.set(l::kCrawlKeywordsInStrong, count(s.strong_title_bolds));
  d.set(l::kHeadersInNumbers, s.headers_in_numbers);
  d.set(l::kUniqueTextHash, s.md5_hash);
  d.set(l::kWordsCount, s.words_count);
  d.set(l::kCharactersCount, s.characters_count);
  return d;
}

}  // namespace audit
