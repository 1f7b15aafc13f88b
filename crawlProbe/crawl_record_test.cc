/*
 * Tests for measure_page and build_record. Most tests go through measure, which resets one shared
 * CrawlState, parses a page with its Scraper and measures it against a scripted option map. The
 * lookup logs every key it is asked for, so a test can check the record, the state's fields and
 * the order the options were read in. FixtureSite answers the www twin check, and its request
 * count shows whether the twin was asked. Other tests drive the PageTree guard and the page budget
 * directly, outside measure.
 */
#include "crawlProbe/crawl_record.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/labels.h"
#include "common/stop.h"
#include "pageProbe/testing/fixture_site.h"
#include "pageProbe/testing/text_pages.h"
#include "pageProbe/testing/title_cut_pages.h"
#include "tests/support/value_print.h"

namespace audit {
namespace {

using Options = std::map<std::string, int64_t, std::less<>>;
using Reads = std::vector<std::string>;

// Builds a table with every key from kCrawlOptionKeys, all set to the same value. A test then
// changes single keys with `with` or drops one with `without`.
Options all_options(int64_t value) {
  Options options;
  for (const char* key : kCrawlOptionKeys) options[key] = value;
  return options;
}

// Takes the table by value, so the caller's table is left as it was; a key in changes replaces the
// old value or adds the key.
Options with(Options options, const Options& changes) {
  for (const auto& [key, value] : changes) options[key] = value;
  return options;
}

// Drops the key, so the lookup returns none for it and the first test that reads it throws
// MissingOptionError.
Options without(Options options, const std::string& key) {
  options.erase(key);
  return options;
}

// Has two h1s and one h2, a strong text, one relative and one external link, and a description
// with blanks on both sides. The record shows it trimmed to "About alpha".
const char kPage[] = R"(<html><head><title>Alpha beta</title>
<meta name="description" content=" About alpha ">
<link rel="canonical" href="http://site.test/"></head><body>
<h1>Alpha one</h1><h1>Two</h1><h2>beta</h2>
<p>one two three</p><strong>alpha</strong>
<a href="/inner">in</a><a href="http://other.test/">out</a>
</body></html>)";

// What one measure call gives back: the returned links, the built record and the log of option
// reads.
struct Measured {
  TextList internal_links;
  ResultDict record;
  Reads reads;  // the option keys in the order they were read
};

// Parses `html` as the page at `url` and measures it with `options`, as the
// worker does after a fetch with status 200.
Measured measure(CrawlState& s, const std::string& url, const std::string& html,
                 const Options& options, std::optional<std::string> proxy = std::nullopt) {
  // Each call starts from a reset state, so no value measured on an earlier page reaches this
  // record.
  s.reset();
  s.status_code = 200;
  s.scraper->set_root_url(url);
  // Every call expects parse_text to return 1 before measuring starts.
  EXPECT_EQ(s.scraper->parse_text(html), std::optional<int>(1));
  Measured m;
  // Logs the key before looking it up, so a missing key is logged too, as the last read before the
  // throw.
  auto lookup = [&](std::string_view key) -> std::optional<int64_t> {
    m.reads.emplace_back(key);
    auto it = options.find(key);
    return it == options.end() ? std::nullopt : std::optional<int64_t>(it->second);
  };
  m.internal_links = measure_page(s, {url, html, std::move(proxy)}, lookup);
  m.record = build_record(s);
  return m;
}

// Lists the labels in the record's own iteration order; comparing this list with
// label::kCrawlRecord checks the order, not only the set of labels.
std::vector<std::string> labels_of(const ResultDict& record) {
  std::vector<std::string> labels;
  for (const auto& entry : record) labels.push_back(entry.first);
  return labels;
}

// The record of a page that nothing was measured of.
ResultDict unmeasured_record(int64_t status) {
  // Every label starts as a blank text. The status is then set as a number, and the three keyword
  // counts and the words and characters counts as 0, because build_record writes those as numbers
  // even when nothing was measured.
  ResultDict d;
  for (const char* l : label::kCrawlRecord) d.set(l, Value(" "));
  d.set(label::kStatusCode, status);
  for (const char* l :
       {label::kCrawlKeywordsInH1, label::kCrawlKeywordsInH2, label::kCrawlKeywordsInStrong,
        label::kWordsCount, label::kCharactersCount}) {
    d.set(l, 0);
  }
  return d;
}

class CrawlRecordTest : public ::testing::Test {
 protected:
  // Its server's request count shows whether measure_page ran the www twin check.
  testing::FixtureSite site;  // pins the test hosts for the www check
  CrawlState state;
};

TEST_F(CrawlRecordTest, WithEveryOptionOffOnlyTheLinksAreTaken) {
  // With every option at 0 no measure runs, but the links are still taken from the Scraper. So the
  // record is the unmeasured one and only "/inner" comes back; the external link is dropped.
  const Measured m = measure(state, site.url("/"), kPage, all_options(0));
  EXPECT_EQ(m.record, unmeasured_record(200));
  EXPECT_EQ(labels_of(m.record),
            std::vector<std::string>(label::kCrawlRecord.begin(), label::kCrawlRecord.end()));
  EXPECT_EQ(m.internal_links, TextList{site.url("/inner")});
  // Held once, in the reported list: the Scraper keeps no copy of a link.
  const Scraper& scraper = *state.scraper;
  // take_page_links has moved all three lists out of the Scraper.
  EXPECT_TRUE(scraper.links.empty() && scraper.internal_links.empty() &&
              scraper.external_links.empty());
  // Nothing went to the twin.
  EXPECT_EQ(site.server.requests().size(), 0u);
}

// The worker reports a state it reset and never measured, here with status 500, and gets the same
// record as an unmeasured page.
TEST_F(CrawlRecordTest, TheResetRecordIsTheParseErrorRecord) {
  state.reset();
  state.status_code = 500;
  const ResultDict record = build_record(state);
  EXPECT_EQ(record, unmeasured_record(500));
  EXPECT_EQ(labels_of(record),
            std::vector<std::string>(label::kCrawlRecord.begin(), label::kCrawlRecord.end()));
}

// However a page's report ends, a throw included, its guard drops the tree
// and ends the arena's scope before the next page.
TEST_F(CrawlRecordTest, APageTreeEndsWithItsGuardOnAThrow) {
  // The PageTree guard lives only inside the try block, so the throw runs its destructor before
  // the checks below.
  try {
    const CrawlState::PageTree tree(state);
    ASSERT_EQ(state.scraper->parse_text(kPage), std::optional<int>(1));
    throw std::runtime_error("a measure failed");
  } catch (const std::runtime_error&) {
  }
  // The guard dropped the Scraper's tree, closed the arena's scope and emptied the arena.
  EXPECT_EQ(state.scraper->html, nullptr);
  EXPECT_EQ(state.tree_scope, nullptr);
  EXPECT_EQ(state.tree_arena.used(), 0u);
  const CrawlState::PageTree next(state);  // no scope was left open
  EXPECT_EQ(state.scraper->parse_text(kPage), std::optional<int>(1));
}

// The measures keep part of the page's share for its links until the page
// is reported; the page's end gives that part back too, or the worker's
// next page would wait on a share it holds itself.
TEST_F(CrawlRecordTest, APageGivesBackTheShareItKeptForItsLinks) {
  // The page takes the whole budget of 1000 bytes. Unless the guard's end gives back the part kept
  // for links, free_bytes stays below 1000.
  PageBudget budget(1000);
  {
    const CrawlState::PageTree tree(state);
    state.page_share = *budget.take(1000, {});
    const Measured m = measure(state, site.url("/"), kPage, all_options(0));
    ASSERT_EQ(m.internal_links.size(), 1u);
    // measure_page kept a tenth of the link's bytes, counted as sizeof(std::string) plus the text
    // length, through end_page_tree.
    ASSERT_GT(state.page_share.bytes(), 0u);  // kept for the link
  }
  EXPECT_EQ(state.page_share.bytes(), 0u);
  EXPECT_EQ(budget.free_bytes(), 1000u);
}

TEST_F(CrawlRecordTest, TheHeadingsStepTakesTheTitleWhenItsOptionIsZero) {
  // Case 1: the title option is 0, so measure_page skips the title and headings_step's equals(0)
  // scrapes it. Case 2: the title option is 2, so neither test matches, the title stays blank and
  // no h1 matches it. Case 3: nothing starts the headings step.
  struct {
    const char* name;
    Options options;
    Value title;
    Value headers_in_numbers;
    int64_t keywords_in_h1;
  } cases[] = {
      {"headings, title at 0", with(all_options(0), {{"headers", 1}, {"keywords_title_h1", 1}}),
       Value("Alpha beta"), Value("H1:2 H2:1 H3:0 "), 1},
      {"headings, title at 2: a blank title",
       with(all_options(0), {{"headers", 1}, {"keywords_title_h1", 1}, {"meta_title", 2}}),
       Value(" "), Value("H1:2 H2:1 H3:0 "), 0},
      {"no headings step, title at 0", all_options(0), Value(" "), Value(" "), 0},
  };
  for (const auto& c : cases) {
    const Measured m = measure(state, site.url("/"), kPage, c.options);
    EXPECT_EQ(m.record.at(label::kMetaTitle), c.title) << c.name;
    EXPECT_EQ(m.record.at(label::kHeadersInNumbers), c.headers_in_numbers) << c.name;
    EXPECT_EQ(m.record.at(label::kCrawlKeywordsInH1), Value(c.keywords_in_h1)) << c.name;
  }
  // measure resets the state before each case, so the empty list shows the last case left
  // headers_list untouched.
  EXPECT_EQ(state.headers_list, TextList{});  // the last case ran no headings step
}

// The page's text, with its line feed made a blank, is "one two three": 3 words and 13 characters.
TEST_F(CrawlRecordTest, TextMeasuresAndTheTwinRunOnTheirOwnOptions) {
  const std::string page = "<html><body><p>one two</p>\n<p>three</p></body></html>";
  const std::string hash = "5e4fe0155703dde467f3ab234e6f966f";  // MD5 of "one two three"
  // The words and characters options each start the ratio step through any_on, so the ratio is set
  // even with html_ratio at 0. Hash alone builds its plain text later, and the ratio stays blank.
  struct {
    const char* name;
    Options changes;
    Value ratio, hash, www;
    int64_t words, characters;
  } cases[] = {
      {"hash alone", {{"hash", 1}}, Value(" "), Value(hash), Value(" "), 0, 0},
      {"words alone", {{"words", 1}}, Value(24.53), Value(" "), Value(" "), 3, 0},
      {"characters alone", {{"characters", 1}}, Value(24.53), Value(" "), Value(" "), 0, 13},
      {"twin alone", {{"redirect_301", 1}}, Value(" "), Value(" "), Value("301"), 0, 0},
      {"with the headings step",
       {{"headers", 1}, {"hash", 1}, {"words", 1}, {"characters", 1}},
       Value(24.53),
       Value(hash),
       Value(" "),
       3,
       13},
  };
  for (const auto& c : cases) {
    const Measured m = measure(state, site.url("/"), page, with(all_options(0), c.changes));
    EXPECT_EQ(m.record.at(label::kTextHtmlRatio), c.ratio) << c.name;
    EXPECT_EQ(m.record.at(label::kUniqueTextHash), c.hash) << c.name;
    EXPECT_EQ(m.record.at(label::kWww301Redirect), c.www) << c.name;
    EXPECT_EQ(m.record.at(label::kWordsCount), Value(c.words)) << c.name;
    EXPECT_EQ(m.record.at(label::kCharactersCount), Value(c.characters)) << c.name;
  }
  // The strong texts stay a part of the headings step.
  const Measured m =
      measure(state, site.url("/"), kPage, with(all_options(0), {{"keywords_title_strong", 1}}));
  // keywords_title_strong does not start the headings step, so bolds are never scraped and the
  // count is that of an empty list.
  EXPECT_EQ(m.record.at(label::kCrawlKeywordsInStrong), Value(0));
  EXPECT_FALSE(state.bolds.has_value());
}

// A stop ends the measures: they throw, the page keeps no value measured
// after the stop, and the twin is not asked.
TEST_F(CrawlRecordTest, AStopEndsTheMeasures) {
  // Calls measure_page without the helper, because measure would start its own lookup and status.
  state.reset();
  state.scraper->set_root_url(site.url("/"));
  ASSERT_EQ(state.scraper->parse_text(kPage), std::optional<int>(1));
  std::stop_source stop;
  // The stop is asked before the call. The first throw_if_stopped comes after canonical_match, so
  // the title, description, keywords, canonical, friendly URL and canonical match are still
  // measured; the checks below read only values that come after it.
  stop.request_stop();
  const Options options = all_options(1);
  auto lookup = [&](std::string_view key) -> std::optional<int64_t> {
    // Every key is in the table, since every option is 1, so find always finds its key.
    return options.find(key)->second;
  };
  EXPECT_THROW(measure_page(state, {site.url("/"), kPage, std::nullopt, stop.get_token()}, lookup),
               StopError);
  EXPECT_EQ(state.html_ratio, Value(" "));
  EXPECT_EQ(state.md5_hash, Value(" "));
  EXPECT_EQ(state.www_301, Value(" "));
  EXPECT_EQ(site.server.requests().size(), 0u);
}

// The first page leaves its plain text in the state. The second page's hash must be of its own
// text, with its line feed made a blank, not of the first page's text.
TEST_F(CrawlRecordTest, TheHashIsOfThisPagesOwnText) {
  const Options options = with(all_options(0), {{"headers", 1}, {"hash", 1}});
  measure(state, site.url("/"), "<p>one two three</p>", options);
  const Measured second = measure(state, site.url("/b"), "<p>Second page\ntext</p>", options);
  EXPECT_EQ(second.record.at(label::kUniqueTextHash), Value("c1768d71bd213fa0e6c32fc0990b0362"));
  EXPECT_EQ(state.plaintext, "Second page text");
}

TEST_F(CrawlRecordTest, OptionsAreReadInTheRecordsOrderAndShortCircuit) {
  // Trace with every option at 0: each any_on reads all its keys, and keywords_title_strong is
  // never read because the headings step does not run. The last group reads hash, words and
  // characters once in any_on and once more in their own tests.
  const Reads all_off = {"meta_title",
                         "meta_description",
                         "meta_keywords",
                         "canonical",
                         "friendly_url",
                         "canonical_match",
                         "external_links",
                         "internal_links",
                         "breadcrumbs",
                         "html_ratio",
                         "words",
                         "characters",
                         "headers",
                         "keywords_title_h1",
                         "keywords_title_h2",
                         "hash",
                         "words",
                         "characters",
                         "hash",
                         "words",
                         "characters",
                         "redirect_301"};
  EXPECT_EQ(measure(state, site.url("/"), kPage, all_options(0)).reads, all_off);
  // Trace with every option at 1: each any_on stops at its first key. headings_step reads
  // meta_title again through equals(0) and then the three keyword keys. Ratio is set, so the hash
  // group's any_on stops at hash.
  const Reads all_on = {"meta_title",
                        "meta_description",
                        "meta_keywords",
                        "canonical",
                        "friendly_url",
                        "canonical_match",
                        "external_links",
                        "internal_links",
                        "breadcrumbs",
                        "html_ratio",
                        "headers",
                        "meta_title",
                        "keywords_title_h1",
                        "keywords_title_h2",
                        "keywords_title_strong",
                        "hash",
                        "hash",
                        "words",
                        "characters",
                        "redirect_301"};
  EXPECT_EQ(measure(state, site.url("/"), kPage, all_options(1)).reads, all_on);
}

TEST_F(CrawlRecordTest, AMissingKeyFailsThePageAtTheFirstTestThatReadsIt) {
  // With all options at 0, words is read in the first any_on after html_ratio, so a missing words
  // key fails the page there.
  struct {
    const char* missing;
    Options others;
    bool fails;
  } cases[] = {
      {"meta_title", all_options(0), true},
      {"html_ratio", all_options(1), true},
      {"words", all_options(0), true},
      {"redirect_301", all_options(0), true},
      // Read only inside the headings step.
      {"keywords_title_strong", all_options(0), false},
      {"keywords_title_strong", with(all_options(0), {{"keywords_title_h2", 1}}), true},
  };
  // A case that passes must still give the full record of 19 labels.
  for (const auto& c : cases) {
    const std::string name = std::string(c.missing) + (c.fails ? " fails" : " passes");
    const Options options = without(c.others, c.missing);
    if (!c.fails) {
      EXPECT_EQ(measure(state, site.url("/"), kPage, options).record.size(), 19u) << name;
      continue;
    }
    // A case that fails must throw MissingOptionError and name the key in what().
    try {
      measure(state, site.url("/"), kPage, options);
      ADD_FAILURE() << name;
    } catch (const MissingOptionError& e) {
      EXPECT_THAT(e.what(), ::testing::HasSubstr(c.missing)) << name;
    }
  }
  // What was measured before the failing test stays on the worker.
  EXPECT_THROW(measure(state, site.url("/"), kPage, without(all_options(1), "breadcrumbs")),
               MissingOptionError);
  // Breadcrumbs is read after the title is scraped. The throw keeps the title measured before it,
  // and breadcrumbs stays blank.
  EXPECT_EQ(state.meta_title, Value("Alpha beta"));
  EXPECT_EQ(state.breadcrumbs, Value(" "));
}

TEST_F(CrawlRecordTest, NonAsciiHeadingsAndStrongTextsAreMeasured) {
  const std::string page =
      "<title>Caf\xc3\xa9 menu</title><h1> Caf\xc3\xa9 </h1><h2>\xd0\x9c\xd0\xb5\xd0\xbd\xd1\x8e"
      "</h2><strong>MENU caf\xc3\xa9</strong>";
  // With every option on, each heading level and the strong texts are checked against the UTF-8
  // title, and the headings list keeps the trimmed texts byte for byte.
  const Measured m = measure(state, site.url("/"), page, all_options(1));
  EXPECT_EQ(m.record.at(label::kCrawlKeywordsInH1), Value(1));
  EXPECT_EQ(m.record.at(label::kCrawlKeywordsInH2), Value(0));
  EXPECT_EQ(m.record.at(label::kCrawlKeywordsInStrong), Value(2));
  EXPECT_EQ(state.headers_list,
            (TextList{"H1:\nCaf\xc3\xa9", "H2:\n\xd0\x9c\xd0\xb5\xd0\xbd\xd1\x8e", "H3:\n"}));
}

TEST_F(CrawlRecordTest, TitleWordsAreCutWhereAReaderCutsThem) {
  // Each fixture page gives its own expected keyword counts for h1, h2 and strong, and the full
  // text of its first h1.
  for (const auto& c : testing::kTitleCutPages) {
    const Measured m = measure(state, site.url("/"), c.page, all_options(1));
    EXPECT_EQ(m.record.at(label::kCrawlKeywordsInH1), Value(c.h1)) << c.name;
    EXPECT_EQ(m.record.at(label::kCrawlKeywordsInH2), Value(c.h2)) << c.name;
    EXPECT_EQ(m.record.at(label::kCrawlKeywordsInStrong), Value(c.strong)) << c.name;
    EXPECT_EQ(state.headers_list.front(), std::string("H1:\n") + c.h1_text) << c.name;
  }
}

TEST_F(CrawlRecordTest, WordsOfSeparateBlocksAreSeparateWords) {
  // Each fixture page gives its expected words and characters counts, read from the ratio step.
  for (const auto& c : testing::kWordPages) {
    const Measured m = measure(state, site.url("/"), c.page, all_options(1));
    EXPECT_EQ(m.record.at(label::kWordsCount), Value(c.words)) << c.name;
    EXPECT_EQ(m.record.at(label::kCharactersCount), Value(c.characters)) << c.name;
  }
}

// A read of the page that ended inside a character reference of a long alt
// text made the rest of its tag words.
TEST_F(CrawlRecordTest, AnAltTextAcrossTwoReadsStaysWhole) {
  // The two fixture pages are measured alike; their words, characters and hash must agree label by
  // label.
  const Measured cut =
      measure(state, site.url("/"), testing::cut_reference_page(0), all_options(1));
  const Measured twin =
      measure(state, site.url("/"), testing::cut_reference_page(16), all_options(1));
  for (const char* l : {label::kWordsCount, label::kCharactersCount, label::kUniqueTextHash}) {
    EXPECT_EQ(cut.record.at(l), twin.record.at(l)) << l;
  }
}

TEST_F(CrawlRecordTest, HeadingsEndWhereABrowserEndsThem) {
  // Each fixture page gives the expected text of each heading level, and headers_list holds one
  // "H<n>:\n" entry per level.
  for (const auto& c : testing::kHeadingPages) {
    measure(state, site.url("/"), c.page, all_options(1));
    EXPECT_EQ(state.headers_list,
              (TextList{std::string("H1:\n") + c.h1, std::string("H2:\n") + c.h2,
                        std::string("H3:\n") + c.h3}))
        << c.name;
  }
}

// The crawl reads the page the page audit reads, its heading whole: the
// paragraphs it keeps inside the heading made its tree pass its bound.
TEST_F(CrawlRecordTest, AnOpenHeadingHoldsTheParagraphsAfterIt) {
  // The whole first heading must show in headers_list, and the words count must match the
  // fixture's words count.
  const testing::OpenHeadingPage p = testing::open_heading_page(16000);
  const Measured m = measure(state, site.url("/"), p.page, all_options(1));
  EXPECT_EQ(state.headers_list.front(), "H1:\n" + p.h1);
  EXPECT_EQ(m.record.at(label::kWordsCount), Value(p.words));
}

// Each label's Value kind is checked against the table below, then four values are checked in the
// form build_record writes them.
TEST_F(CrawlRecordTest, EveryValueKeepsItsKind) {
  using K = Value::Kind;
  const Measured m = measure(state, site.url("/"), kPage, all_options(1));
  struct {
    const char* label;
    K kind;
  } kinds[] = {
      {label::kStatusCode, K::kInt},
      {label::kMetaTitle, K::kText},
      {label::kMetaDescription, K::kText},
      {label::kMetaKeywords, K::kText},
      {label::kCanonical, K::kText},
      {label::kFriendlyUrl, K::kBool},
      {label::kCanonicalMatch, K::kText},
      {label::kWww301Redirect, K::kText},
      {label::kInternalLinks, K::kInt},
      {label::kExternalLinks, K::kInt},
      {label::kBreadcrumbs, K::kText},
      {label::kTextHtmlRatio, K::kReal},
      {label::kCrawlKeywordsInH1, K::kInt},
      {label::kCrawlKeywordsInH2, K::kInt},
      {label::kCrawlKeywordsInStrong, K::kInt},
      {label::kHeadersInNumbers, K::kText},
      {label::kUniqueTextHash, K::kText},
      {label::kWordsCount, K::kInt},
      {label::kCharactersCount, K::kInt},
  };
  ASSERT_EQ(m.record.size(), std::size(kinds));
  for (const auto& k : kinds) {
    EXPECT_EQ(m.record.at(k.label).kind(), k.kind) << k.label;
  }
  EXPECT_EQ(m.record.at(label::kMetaDescription), Value("About alpha"));
  // The canonical match and the www check are written as text, and the breadcrumbs value is the
  // text "None".
  EXPECT_EQ(m.record.at(label::kCanonicalMatch), Value("False"));
  EXPECT_EQ(m.record.at(label::kInternalLinks), Value(1));
  EXPECT_EQ(m.record.at(label::kBreadcrumbs), Value("None"));
}

// Each case turns on only the options it needs and checks one label's converted value.
TEST_F(CrawlRecordTest, ConvertedValues) {
  struct {
    const char* name;
    std::string url;
    Options changes;
    const char* label;
    Value expected;
  } cases[] = {
      {"canonical equal",
       "http://site.test/",
       {{"canonical", 1}, {"canonical_match", 1}},
       label::kCanonicalMatch,
       Value("True")},
      {"canonical not scraped: compared with a blank",
       "http://site.test/",
       {{"canonical_match", 1}},
       label::kCanonicalMatch,
       Value("False")},
      {"twin redirects",
       site.url("/"),
       {{"redirect_301", 1}},
       label::kWww301Redirect,
       Value("301")},
      {"twin cannot be fetched",
       "http://nowhere.test/",
       {{"redirect_301", 1}},
       label::kWww301Redirect,
       Value("0")},
      {"friendliness",
       "http://site.test/a_b",
       {{"friendly_url", 1}},
       label::kFriendlyUrl,
       Value(false)},
  };
  // The URL of each case is the page address that the canonical, the twin and the friendliness
  // checks are run against.
  for (const auto& c : cases) {
    const Measured m = measure(state, c.url, kPage, with(all_options(0), c.changes));
    EXPECT_EQ(m.record.at(c.label), c.expected) << c.name;
  }
}

// A canonical written relative is resolved against the page (its <base
// href> honoured) before the match; "Canonical" stays as written.
TEST_F(CrawlRecordTest, RelativeCanonicalMatchesThePageItNames) {
  struct {
    const char* base;  // the page's <base href>, "" for none
    const char* canonical;
    std::string url;
    const char* match;
  } cases[] = {
      {"", "/guide.html", "http://site.test/guide.html", "True"},
      {"", "guide.html", "http://site.test/guide.html", "True"},
      {"", "//site.test/guide.html", "http://site.test/guide.html", "True"},
      {"", "/other.html", "http://site.test/guide.html", "False"},
      {"/docs/", "guide.html", "http://site.test/docs/guide.html", "True"},
      {"/docs/", "guide.html", "http://site.test/guide.html", "False"},
  };
  const Options options = with(all_options(0), {{"canonical", 1}, {"canonical_match", 1}});
  for (const auto& c : cases) {
    // An empty base string means the page gets no <base> element, so a relative canonical is
    // resolved against the page URL itself.
    const std::string base = *c.base ? std::string("<base href='") + c.base + "'>" : "";
    const std::string page = "<html><head><title>Guide</title>" + base +
                             "<link rel='canonical' href='" + c.canonical +
                             "'></head><body><p>Words.</p></body></html>";
    const Measured m = measure(state, c.url, page, options);
    // With base "/docs/", "guide.html" resolves to "/docs/guide.html", so it matches only the page
    // at that address and not the one at "/guide.html".
    EXPECT_EQ(m.record.at(label::kCanonicalMatch), Value(c.match)) << c.canonical << " " << c.url;
    EXPECT_EQ(m.record.at(label::kCanonical), Value(c.canonical)) << c.canonical;
  }
}

}  // namespace
}  // namespace audit
