#include "pageProbe/audit_pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "common/labels.h"
#include "config/config.h"
#include "pageProbe/report_assembly.h"
#include "pageProbe/testing/fixture_site.h"
#include "pageProbe/testing/text_pages.h"
#include "pageProbe/testing/title_cut_pages.h"
#include "pageProbe/timed_fetch.h"
#include "tests/support/log_capture.h"
#include "tests/support/value_print.h"

namespace audit {
namespace {

using testing::FixtureSite;
using testing::ScriptedReply;

TEST(AuditStepsTest, KeywordTextsAndHeadingSummaries) {
  EXPECT_EQ(keyword_texts({{"audit", 7}, {"page", 2}}),
            (std::vector<std::string>{"audit:7", "page:2"}));
  EXPECT_TRUE(keyword_texts({}).empty());

  Headers none;
  EXPECT_EQ(headers_in_numbers_of(heading_counts(none)), "H1:0 H2:0 H3:0 H4:0 H5:0 H6:0 ");
  Headers some;
  some.h1_count = 3;
  some.h6_count = 12;
  EXPECT_EQ(headers_in_numbers_of(heading_counts(some)), "H1:3 H2:0 H3:0 H4:0 H5:0 H6:12 ");
  // The crawl summarises the first three levels only.
  const auto counts = heading_counts(some);
  EXPECT_EQ(headers_in_numbers_of(std::span(counts).first(3)), "H1:3 H2:0 H3:0 ");

  const std::array<TextList, 6> six = {TextList{"a", "", "c"}, {}, {}, {}, {}, TextList{"z"}};
  auto dict = headers_dict_of(six);
  std::vector<std::pair<std::string, std::string>> entries(dict.begin(), dict.end());
  EXPECT_EQ(
      entries,
      (std::vector<std::pair<std::string, std::string>>{
          {"H1:", "a\n\nc"}, {"H2:", ""}, {"H3:", ""}, {"H4:", ""}, {"H5:", ""}, {"H6:", "z"}}));
  EXPECT_EQ(headers_list_of(headers_dict_of(std::span(six).first(3))),
            (std::vector<std::string>{"H1:\na\n\nc", "H2:\n", "H3:\n"}));
}

TEST(AuditStepsTest, TrimsHeadingTextsByTheirForm) {
  struct {
    const char* name;
    std::string in;
    std::string out;
  } cases[] = {
      {"ascii blanks", " \t audit \r\n", "audit"},
      {"white space only stays as an empty entry", "  ", ""},
      {"no-break space",
       "\xc2\xa0"
       "Caf\xc3\xa9\xc2\xa0",
       "Caf\xc3\xa9"},
      {"U+001C ends a non-ASCII text", "Caf\xc3\xa9\x1c", "Caf\xc3\xa9"},
      {"U+001C stays on an ASCII text", "Cafe\x1c", "Cafe\x1c"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trimmed_texts({c.in}), (std::vector<std::string>{c.out})) << c.name;
  }
}

TEST(AuditStepsTest, RoundsTheAccessTimeToMilliseconds) {
  EXPECT_DOUBLE_EQ(round_crawl_time(0.12349), 0.123);
  EXPECT_DOUBLE_EQ(round_crawl_time(0.1235), 0.124);
  EXPECT_DOUBLE_EQ(round_crawl_time(2.0), 2.0);
}

// Records what the pipeline announces, in order.
struct RecordingHooks : AuditHooks {
  void status(const char* text) override { events.push_back(text); }
  void section_done(Section section, const AuditState&) override {
    events.push_back(section_name(section));
  }
  std::vector<std::string> events;
};

struct Audit {
  AuditState state;
  RecordingHooks hooks;
  HintLists hints;
};

std::unique_ptr<Audit> run_pipeline(const std::string& url, AuditParams params = {}) {
  auto audit = std::make_unique<Audit>();
  params.url = url;
  audit->state.request->set_url(url);
  audit->state.req = audit->state.request->get_url();
  load_page(audit->state, params);
  audit->hints = audit_page(audit->state, params, audit->hooks);
  return audit;
}

const ResultDict& section(const Audit& audit, Section s) { return audit.state.items_of(s); }

// The audit of `page`, served as an HTML page at the site's root.
std::unique_ptr<Audit> audit_of_page(const std::string& page) {
  FixtureSite site;
  site.set("/", ScriptedReply{200, "", {{"Content-Type", "text/html; charset=utf-8"}}, page});
  return run_pipeline(site.url());
}

TEST(AuditPipelineTest, FillsEveryLabelWithItsKind) {
  FixtureSite site;
  auto audit = run_pipeline(site.url());
  EXPECT_EQ(
      audit->hooks.events,
      (std::vector<std::string>{"Updating Basic SEO", "basicseo", "Updating Analyse", "analyse",
                                "Updating Links", "links", "Updating Stats", "stats",
                                "Updating Usability", "usability", "Updating Tech Stuff", "tech"}));
  using K = Value::Kind;
  const K kBasicSeo[] = {K::kText, K::kText, K::kText, K::kText, K::kText, K::kText,
                         K::kBool, K::kBool, K::kInt,  K::kInt,  K::kInt,  K::kText};
  const K kAnalyse[] = {K::kReal, K::kInt, K::kInt, K::kInt, K::kText, K::kInt, K::kInt,
                        K::kInt,  K::kInt, K::kInt, K::kInt, K::kReal, K::kText};
  const K kLinks[] = {K::kInt, K::kReal, K::kInt, K::kInt, K::kInt,
                      K::kInt, K::kInt,  K::kInt, K::kInt, K::kInt};
  const K kStats[] = {K::kText, K::kText, K::kText, K::kText, K::kText,
                      K::kText, K::kText, K::kReal, K::kInt,  K::kText,
                      K::kText, K::kBool, K::kBool, K::kText, K::kText};
  const K kUsability[] = {K::kInt,  K::kInt, K::kInt, K::kText, K::kText,
                          K::kText, K::kInt, K::kInt, K::kInt,  K::kText};
  const K kTech[] = {K::kText, K::kText, K::kInt, K::kText, K::kText, K::kCookies, K::kReal};
  struct {
    Section section;
    const char* const* labels;
    const K* kinds;
    size_t n;
  } tables[] = {
      {Section::kBasicSeo, label::kBasicSeo.data(), kBasicSeo, label::kBasicSeo.size()},
      {Section::kAnalyse, label::kAnalyse.data(), kAnalyse, label::kAnalyse.size()},
      {Section::kLinks, label::kLinks.data(), kLinks, label::kLinks.size()},
      {Section::kStats, label::kStats.data(), kStats, label::kStats.size()},
      {Section::kUsability, label::kUsability.data(), kUsability, label::kUsability.size()},
      {Section::kTech, label::kTech.data(), kTech, label::kTech.size()},
  };
  size_t total = 0;
  for (const auto& t : tables) {
    const ResultDict& items = section(*audit, t.section);
    EXPECT_EQ(items.size(), t.n) << section_name(t.section);
    for (size_t i = 0; i < t.n; ++i) {
      const Value* v = items.find(t.labels[i]);
      ASSERT_NE(v, nullptr) << t.labels[i];
      EXPECT_EQ(v->kind(), t.kinds[i]) << t.labels[i] << " is " << Value::kind_name(v->kind());
    }
    total += t.n;
  }
  EXPECT_EQ(total, 67u);
}

// The hint generators keep their own copy of the labels: each must find every
// label it reads in the dictionaries the audit files, or it ends early.
TEST(AuditPipelineTest, HintGeneratorsFindEveryLabelTheAuditFiles) {
  FixtureSite site;
  auto audit = run_pipeline(site.url());
  Analyser analyser;
  testing::LogCapture log;
  analyser.set_logging(1);
  analyser.gen_basicseo_hints(audit->state.items_basicseo);
  analyser.gen_analyse_hints(audit->state.items_analyse);
  analyser.gen_links_hints(audit->state.items_links);
  analyser.gen_stats_hints(audit->state.items_stats);
  analyser.gen_usability_hints(audit->state.items_usability);
  analyser.gen_tech_hints(audit->state.items_tech);
  const auto lines = log.take();
  EXPECT_EQ(lines.size(), 6u);
  for (const auto& line : lines) EXPECT_EQ(line.rfind("INFO ", 0), 0u) << line;
}

TEST(AuditPipelineTest, GathersTheFixtureFacts) {
  FixtureSite site;
  auto audit = run_pipeline(site.url());
  const AuditState& s = audit->state;
  struct {
    Section section;
    const char* label;
    Value expected;
  } cases[] = {
      {Section::kBasicSeo, label::kMetaTitle, "Audit fixture page"},
      {Section::kBasicSeo, label::kSitemap, "Sitemap: http://site.test/sitemap.xml"},
      {Section::kBasicSeo, label::kWww301Redirect, 301},
      {Section::kBasicSeo, label::kCanonicalMatch, false},
      {Section::kAnalyse, label::kBoldsCount, 2},  // elements, not text pieces
      {Section::kAnalyse, label::kHeadersInNumbers, "H1:1 H2:1 H3:0 H4:0 H5:0 H6:0 "},
      {Section::kLinks, label::kAllLinks, 8},
      {Section::kLinks, label::kDuplicates, 1},
      {Section::kLinks, label::kNofollowLinks, 1},
      {Section::kLinks, label::kInternalLinks, 5},
      {Section::kLinks, label::kExternalLinks, 3},
      {Section::kLinks, label::kUnfriendlyUrls, 1},  // internal links only
      {Section::kStats, label::kPagerank, "3"},
      {Section::kStats, label::kAlexa, "12345"},
      {Section::kStats, label::kAlexaCountryRank, "678"},
      {Section::kStats, label::kFacebookComments, "7"},
      {Section::kStats, label::kPlusOne, 12.0},
      {Section::kStats, label::kTwitter, 5},
      {Section::kStats, label::kPublisherConnected, true},
      {Section::kStats, label::kPublisherSites, site.url("/") + ", http://elsewhere.test/"},
      {Section::kStats, label::kAuthor, "None"},
      {Section::kStats, label::kAuthorSites, ""},
      {Section::kUsability, label::kFoundImages, 3},  // an img without alt counts
      {Section::kUsability, label::kDocsInternal, 1},
      {Section::kUsability, label::kRssFeeds, 1},
      {Section::kUsability, label::kGoogleVerification, "g-token"},
      {Section::kTech, label::kIp, "127.0.0.1"},
      {Section::kTech, label::kHistory, 0},
      {Section::kTech, label::kEncoding, "utf-8"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(section(*audit, c.section).at(c.label), c.expected)
        << c.label << ": " << to_text(section(*audit, c.section).at(c.label));
  }
  // A non-ASCII heading, no-break spaces trimmed, goes on as UTF-8.
  EXPECT_EQ(s.headers_list.front(), "H1:\nCaf\xc3\xa9 audit");
  EXPECT_EQ(s.all_images, (std::vector<std::string>{"/a.png", "/b.png", "/c.png"}));
  EXPECT_EQ(s.response_headers.at("content-type"), "text/html; charset=utf-8");
  EXPECT_FALSE(audit->hints.basicseo.empty());
}

TEST(AuditPipelineTest, ThePageIsReadInTheReplysCharsetFirst) {
  // "Привет" in windows-1251 and in UTF-8.
  const std::string cp1251 = "\xcf\xf0\xe8\xe2\xe5\xf2";
  const std::string utf8 = "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82";
  const std::string differ = "Declared encoding is different from detected encoding.";
  const std::string undeclared = "Encoding declaration is missing.";
  const std::string undetected =
      "Can't detect encoding. It's possible that server didn't return proper headers.";
  struct {
    const char* name;
    std::string content_type;
    std::string head;
    std::vector<std::string> tech_hints;  // a missing encoding is said once, as missing
  } cases[] = {
      {"charset only in the reply", "text/html; charset=windows-1251", "", {undeclared}},
      {"the reply wins over a meta that disagrees",
       "text/html; charset=windows-1251",
       "<meta charset=\"iso-8859-1\">",
       {differ}},
      {"the meta when the reply names none",
       "text/html",
       "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">",
       {undetected}},
  };
  for (const auto& c : cases) {
    FixtureSite site;
    site.set("/", {200,
                   "",
                   {{"Content-Type", c.content_type}},
                   "<html><head>" + c.head + "<title>" + cp1251 + "</title></head><body><h1>" +
                       cp1251 + "</h1></body></html>"});
    auto audit = run_pipeline(site.url());
    EXPECT_EQ(audit->state.items_basicseo.at(label::kMetaTitle), Value(utf8)) << c.name;
    EXPECT_EQ(audit->state.headers_list.front(), "H1:\n" + utf8) << c.name;
    EXPECT_EQ(audit->hints.tech, c.tech_hints) << c.name;
  }
}

TEST(AuditPipelineTest, TheRobotsReplyDecidesTheSitemap) {
  struct {
    const char* name;
    ScriptedReply robots;
    const char* sitemap;
  } cases[] = {
      {"404: looked up nowhere", {404, "", {}, "Sitemap: http://site.test/s.xml\n"}, ""},
      {"200 without a sitemap line", {200, "", {}, "User-agent: *\n"}, "None"},
      {"the last of two lines, carriage return kept",
       {200, "", {}, "sitemap: http://site.test/a.xml\r\nSITEMAP: http://site.test/b.xml\r\n"},
       "SITEMAP: http://site.test/b.xml\r"},
      {"no reply at all", ScriptedReply{.drop_connection = true}, ""},
      {"a comment declares nothing",
       {200, "", {}, "User-agent: *\n# sitemap: none yet\nDisallow: /sitemap:\n"},
       "None"},
  };
  for (const auto& c : cases) {
    FixtureSite site;
    site.set("/robots.txt", c.robots);
    auto audit = run_pipeline(site.url());
    EXPECT_EQ(audit->state.items_basicseo.at(label::kSitemap), Value(c.sitemap)) << c.name;
    EXPECT_EQ(audit->hooks.events.back(), "tech") << c.name;
    // The hint to declare one comes with "None" only.
    const bool hinted = std::any_of(
        audit->hints.basicseo.begin(), audit->hints.basicseo.end(),
        [](const std::string& hint) { return hint.starts_with("Url to sitemap in robots.txt"); });
    EXPECT_EQ(hinted, std::string(c.sitemap) == "None") << c.name;
  }
}

TEST(AuditPipelineTest, DeadServicesAndCompanionsLeaveNeutralValues) {
  FixtureSite site;
  site.break_services();
  site.set("/robots.txt", ScriptedReply{.drop_connection = true});
  site.set("/favicon.ico", ScriptedReply{.drop_connection = true});
  site.set("/twitter", ScriptedReply{200, "", {}, "not json"});
  site.set("/plusone", ScriptedReply{200, "", {}, "not json"});
  auto audit = run_pipeline(site.url());
  struct {
    Section section;
    const char* label;
    Value expected;
  } cases[] = {
      {Section::kBasicSeo, label::kSitemap, ""},      {Section::kStats, label::kPagerank, "N/A"},
      {Section::kStats, label::kAlexa, "None"},       {Section::kStats, label::kFacebookShares, ""},
      {Section::kStats, label::kPlusOne, ""},         {Section::kStats, label::kTwitter, ""},
      {Section::kUsability, label::kFavicon, "None"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(section(*audit, c.section).at(c.label), c.expected) << c.label;
  EXPECT_EQ(audit->hooks.events.back(), "tech");
}

// Only a service's answer is judged: a figure no service gave shows as the
// empty text ("N/A" for the page rank) and gets no hint.
TEST(AuditPipelineTest, OnlyAnsweredFiguresAreJudged) {
  const std::string no_pagerank =
      "Your don't have a Pagerank. Increase link popularity of site by gaining links from good "
      "sites";
  const std::vector<std::string> all_zero = {no_pagerank, "Gain some Google +1",
                                             "Gain some tweets"};
  struct {
    const char* name;
    bool switched_off;
    ScriptedReply rank, plusone, twitter;
    Value pagerank_shown, plusone_shown, twitter_shown;
    std::vector<std::string> hints;  // of the three
  } cases[] = {
      {"switched off", true, {}, {}, {}, "N/A", "", "", {}},
      {"failing",
       false,
       {500, "", {}, "0"},
       {500, "", {}, ""},
       {500, "", {}, ""},
       "N/A",
       "",
       "",
       {}},
      {"no reply",
       false,
       {.drop_connection = true},
       {.drop_connection = true},
       {.drop_connection = true},
       "N/A",
       "",
       "",
       {}},
      {"nonsense",
       false,
       {200, "", {}, "3"},
       {200, "", {}, "[0]"},
       {200, "", {}, "{\"url\":0}"},
       "3",
       "",
       "",
       {}},
      {"answered 0",
       false,
       {200, "", {}, "0"},
       {200, "", {}, R"({"result":{"metadata":{"globalCounts":{"count":0}}}})"},
       {200, "", {}, R"({"count":0})"},
       "0",
       0,
       0,
       all_zero},
  };
  for (const auto& c : cases) {
    FixtureSite site;
    if (c.switched_off) {
      config::update({{"PAGERANK_API", ""}, {"PLUSONE_API", ""}, {"TWITTER_API", ""}});
    } else {
      site.set("/rank", c.rank);
      site.set("/plusone", c.plusone);
      site.set("/twitter", c.twitter);
    }
    auto audit = run_pipeline(site.url());
    const ResultDict& stats = audit->state.items_stats;
    EXPECT_EQ(stats.at(label::kPagerank), c.pagerank_shown) << c.name;
    EXPECT_EQ(stats.at(label::kPlusOne), c.plusone_shown) << c.name;
    EXPECT_EQ(stats.at(label::kTwitter), c.twitter_shown) << c.name;
    std::vector<std::string> judged;
    for (const auto& hint : audit->hints.stats) {
      if (std::find(all_zero.begin(), all_zero.end(), hint) != all_zero.end()) {
        judged.push_back(hint);
      }
    }
    EXPECT_EQ(judged, c.hints) << c.name;
  }
}

TEST(AuditPipelineTest, StalledCompanionsEndAtTheirOwnLimit) {
  FixtureSite site;
  // The page's own limit would wait the stalls out and see their replies.
  config::update({{"HTTP_COMPANION_TIMEOUT", 1}, {"HTTP_TIMEOUT", 120}});
  const std::string page = site.page_text();
  site.server.set_fallback([&page](const testing::ReceivedRequest& r) {
    // Robots, the icon and the www twin answer only after the stall.
    if (r.header("Host").rfind("www.", 0) == 0)
      return ScriptedReply{.status = 301, .stall_ms = 20000};
    if (r.path() == "/robots.txt")
      return ScriptedReply{.body = "Sitemap: /s.xml", .stall_ms = 20000};
    if (r.path() == "/favicon.ico") {
      return ScriptedReply{.headers = {{"Content-Type", "image/x-icon"}}, .stall_ms = 20000};
    }
    return ScriptedReply{.body = page};
  });
  auto audit = run_pipeline(site.url());
  EXPECT_EQ(audit->state.items_basicseo.at(label::kSitemap), Value(""));
  EXPECT_EQ(audit->state.items_basicseo.at(label::kWww301Redirect), Value(0));
  EXPECT_EQ(audit->state.items_usability.at(label::kFavicon), Value("None"));
}

TEST(AuditPipelineTest, AnEmptyPageCompletesWithHintsOnWhatIsMissing) {
  FixtureSite site;
  site.set("/", ScriptedReply{200, "", {{"Content-Type", "text/html"}}, ""});
  auto audit = run_pipeline(site.url());
  EXPECT_EQ(audit->hooks.events.back(), "tech");
  EXPECT_EQ(section(*audit, Section::kBasicSeo).at(label::kMetaTitle), Value("None"));
  EXPECT_EQ(section(*audit, Section::kAnalyse).at(label::kTextHtmlRatio), Value(0.0));
  EXPECT_EQ(section(*audit, Section::kAnalyse).at(label::kWordsCount), Value(0));
  EXPECT_FALSE(audit->hints.basicseo.empty());
}

TEST(AuditStepsTest, OnlyHtmlRepliesWithABodyArePages) {
  struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::optional<std::string> non_html;  // non_html_type
    std::optional<std::string> not_page;  // not_a_page
  } cases[] = {
      {"html", {{"Content-Type", "text/html; charset=utf-8"}}, "<p>x</p>", {}, {}},
      {"xhtml in capitals", {{"content-type", "Application/XHTML+XML"}}, "<p>x</p>", {}, {}},
      {"no Content-Type", {}, "<p>x</p>", {}, {}},
      {"empty Content-Type", {{"Content-Type", " ; charset=x"}}, "<p>x</p>", {}, {}},
      {"pdf",
       {{"Content-Type", "application/pdf"}},
       "%PDF-1.4",
       "application/pdf",
       "the reply is application/pdf, not HTML"},
      {"plain text",
       {{"Content-Type", "Text/Plain ; charset=utf-8"}},
       "<p>x</p>",
       "text/plain",
       "the reply is text/plain, not HTML"},
      {"the last of two types",
       {{"Content-Type", "text/plain"}, {"Content-Type", "text/html"}},
       "<p>x</p>",
       {},
       {}},
      {"empty body", {{"Content-Type", "text/html"}}, "", {}, "the reply has an empty body"},
      {"blank body", {}, " \r\n\t ", {}, "the reply has an empty body"},
      {"not HTML says so first",
       {{"Content-Type", "image/png"}},
       "",
       "image/png",
       "the reply is image/png, not HTML"},
  };
  for (const auto& c : cases) {
    ReplyData data;
    data.status_code = 200;
    data.content = c.body;
    for (const auto& [name, value] : c.headers) data.headers.add(name, value);
    const Reply reply(std::move(data));
    EXPECT_EQ(non_html_type(reply), c.non_html) << c.name;
    EXPECT_EQ(not_a_page(reply), c.not_page) << c.name;
  }
}

TEST(AuditStepsTest, AParseErrorSaysWhy) {
  struct {
    const char* name;
    int64_t status;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string reason;
  } cases[] = {
      {"redirect",
       301,
       {{"Location", "/new"}},
       "",
       "the reply is a redirect (301) with an empty body, to http://site.test/new"},
      {"redirect, blank body",
       302,
       {{"Location", "http://other.test/"}},
       " \r\n",
       "the reply is a redirect (302) with an empty body, to http://other.test/"},
      {"redirect elsewhere",
       301,
       {{"Location", "ftp://site.test/f"}},
       "",
       "the reply is a redirect (301) with an empty body, to ftp://site.test/f, which is not an "
       "http or https address"},
      {"redirect without Location",
       301,
       {},
       "",
       "the reply is a redirect (301) with an empty body, without naming a target"},
      {"redirect with a password",
       301,
       {{"Location", "http://u:s3cret@other.test/"}},
       "",
       "the reply is a redirect (301) with an empty body, to http://u:***@other.test/"},
      {"other status", 307, {{"Location", "/new"}}, "", "the reply has an empty body"},
      {"not HTML",
       301,
       {{"Content-Type", "image/png"}, {"Location", "/new"}},
       "",
       "the reply is image/png, not HTML"},
      {"parsed without an element", 200, {}, "<!-- c -->", "the body holds no HTML element"},
  };
  for (const auto& c : cases) {
    ReplyData data;
    data.status_code = c.status;
    data.content = c.body;
    for (const auto& [name, value] : c.headers) data.headers.add(name, value);
    const Reply reply(std::move(data));
    EXPECT_EQ(parse_error_reason(reply, "http://site.test/old"), c.reason) << c.name;
  }
}

TEST(AuditPipelineTest, TitleKeywordsAreCutWhereAReaderCutsThem) {
  for (const auto& c : testing::kTitleCutPages) {
    auto audit = audit_of_page(c.page);
    const ResultDict& analyse = section(*audit, Section::kAnalyse);
    EXPECT_EQ(analyse.at(label::kKeywordsInH1), Value(c.h1)) << c.name;
    EXPECT_EQ(analyse.at(label::kKeywordsInH2), Value(c.h2)) << c.name;
    EXPECT_EQ(analyse.at(label::kKeywordsInStrong), Value(c.strong)) << c.name;
    EXPECT_EQ(audit->state.headers_list.front(), std::string("H1:\n") + c.h1_text) << c.name;
  }
}

// A block's edge parts words wherever the page is written edge to edge.
TEST(AuditPipelineTest, WordsOfSeparateBlocksAreSeparateWords) {
  for (const auto& c : testing::kWordPages) {
    auto audit = audit_of_page(c.page);
    const ResultDict& analyse = section(*audit, Section::kAnalyse);
    EXPECT_EQ(analyse.at(label::kWordsCount), Value(c.words)) << c.name;
    EXPECT_EQ(analyse.at(label::kCharactersCount), Value(c.characters)) << c.name;
  }
  // The minified page's main keywords are its words, not one glued run.
  auto audit = audit_of_page(testing::kWordPages[0].page);
  EXPECT_EQ(
      audit->state.main_keywords,
      (std::vector<std::string>{"Minified:1", "page:1", "about:1", "gardening:1", "Gardening:1",
                                "Tomatoes:1", "Cucumbers:1", "Carrots:1", "Potatoes:1"}));
}

// A read of the page that ended inside a character reference of a long alt
// text cut it: the image went missing and the rest of its tag became words.
// The page reads as its twin with blanks before it.
TEST(AuditPipelineTest, AnAltTextAcrossTwoReadsStaysWhole) {
  auto cut = audit_of_page(testing::cut_reference_page(0));
  auto twin = audit_of_page(testing::cut_reference_page(16));
  EXPECT_EQ(cut->state.all_images, twin->state.all_images);
  ASSERT_EQ(twin->state.all_images.size(), 1u);
  const std::string& src = twin->state.all_images[0];
  EXPECT_NE(src.find(testing::kCutAltImage), std::string::npos) << src;
  EXPECT_NE(twin->state.images.images_alt.at(src).find("'Nil', which"), std::string::npos);
  if (cut->state.all_images == twin->state.all_images) {
    EXPECT_EQ(cut->state.images.images_alt.at(src), twin->state.images.images_alt.at(src));
  }
  for (const char* l : {label::kWordsCount, label::kCharactersCount, label::kUniqueTextHash}) {
    EXPECT_EQ(section(*cut, Section::kAnalyse).at(l), section(*twin, Section::kAnalyse).at(l)) << l;
  }
}

TEST(AuditPipelineTest, HeadingsEndWhereABrowserEndsThem) {
  for (const auto& c : testing::kHeadingPages) {
    auto audit = audit_of_page(c.page);
    const std::vector<std::string>& list = audit->state.headers_list;
    ASSERT_GE(list.size(), 3u) << c.name;
    EXPECT_EQ(list[0], std::string("H1:\n") + c.h1) << c.name;
    EXPECT_EQ(list[1], std::string("H2:\n") + c.h2) << c.name;
    EXPECT_EQ(list[2], std::string("H3:\n") + c.h3) << c.name;
    // The batch's report lists them as the page audit shows them.
    const std::string report =
        assemble_report(report_input(audit->state, audit->hints, TextList{}));
    for (const std::string& entry : {list[0], list[1], list[2]}) {
      EXPECT_NE(report.find("<li>" + entry + "</li>"), std::string::npos)
          << c.name << ": " << entry;
    }
  }
}

TEST(AuditPipelineTest, AnOpenHeadingHoldsTheParagraphsAfterIt) {
  const testing::OpenHeadingPage p = testing::open_heading_page(16000);
  auto audit = audit_of_page(p.page);
  EXPECT_EQ(audit->state.headers_list.front(), "H1:\n" + p.h1);
  EXPECT_EQ(section(*audit, Section::kAnalyse).at(label::kWordsCount), Value(p.words));
}

TEST(AuditPipelineTest, APasswordTheSiteSendsInAHeaderIsMasked) {
  FixtureSite site;
  const std::string target = site.url("/next").insert(7, "bob:hunter2@");
  site.set("/", ScriptedReply{200,
                              "",
                              {{"Content-Type", "text/html"},
                               {"Location", target},
                               {"Link", "<" + target + ">; rel=next"}},
                              "<title>T</title>"});
  auto audit = run_pipeline(site.url());
  const std::string masked = site.url("/next").insert(7, "bob:***@");
  EXPECT_EQ(audit->state.response_headers.values("Location"), TextList{masked});
  EXPECT_EQ(audit->state.response_headers.values("Link"), TextList{"<" + masked + ">; rel=next"});
  const std::string report = assemble_report(
      report_input(audit->state, audit->hints, header_lines(audit->state.response_headers)));
  EXPECT_EQ(report.find("hunter2"), std::string::npos);
  EXPECT_NE(report.find("Location: " + masked), std::string::npos);
}

TEST(AuditPipelineTest, APasswordInTheAddressReachesNoResult) {
  FixtureSite site;
  std::string url = site.url();
  url.insert(url.find("//") + 2, "alice:s3cret98765@");
  auto audit = run_pipeline(url);
  for (Section s : {Section::kBasicSeo, Section::kAnalyse, Section::kLinks, Section::kStats,
                    Section::kUsability, Section::kTech}) {
    for (const auto& [label, value] : section(*audit, s)) {
      EXPECT_EQ(to_text(value).find("s3cret"), std::string::npos)
          << label << ": " << to_text(value);
    }
  }
  // The domain measures read "site.test" alone: neither the password's
  // length and digits nor the port's.
  EXPECT_EQ(section(*audit, Section::kLinks).at(label::kDomainLength), Value(9));
  EXPECT_EQ(section(*audit, Section::kBasicSeo).at(label::kDomainLevel), Value(1));
  EXPECT_EQ(section(*audit, Section::kAnalyse).at(label::kNumbersInDomain), Value(0));
  for (const std::string& hint : audit->hints.analyse) {
    EXPECT_EQ(hint.find("Domain name contains"), std::string::npos) << hint;
  }
  EXPECT_EQ(section(*audit, Section::kUsability).at(label::kFavicon),
            Value(site.url("/favicon.ico").insert(7, "alice:***@")));
}

TEST(AuditPipelineTest, TheBatchProxyCarriesTheTwinAndTheRankButNotTheSiteFiles) {
  FixtureSite site;
  AuditParams batch;
  batch.proxy = site.server.base_url();  // the fixture server is the proxy as well
  batch.guard_www_check = true;
  batch.ask_history = true;
  site.server.clear_log();
  auto audit = run_pipeline(site.url(), batch);
  EXPECT_EQ(audit->state.items_basicseo.at(label::kWww301Redirect), Value(301));
  EXPECT_EQ(audit->state.items_stats.at(label::kPagerank), Value("3"));
  EXPECT_EQ(audit->state.items_tech.at(label::kHistory), Value(0));
  std::vector<std::string> proxied, direct;
  for (const auto& r : site.server.requests()) {
    (r.target.rfind("http://", 0) == 0 ? proxied : direct).push_back(r.target);
  }
  const std::string port = std::to_string(site.server.port());
  EXPECT_NE(std::find(proxied.begin(), proxied.end(), "http://www.site.test:" + port + "/"),
            proxied.end());
  EXPECT_EQ(std::count_if(proxied.begin(), proxied.end(),
                          [](const std::string& t) { return t.find("/rank?url=") != t.npos; }),
            1);
  EXPECT_NE(std::find(direct.begin(), direct.end(), "/robots.txt"), direct.end());
  EXPECT_NE(std::find(direct.begin(), direct.end(), "/favicon.ico"), direct.end());
}

TEST(AuditStateTest, AResetThatCannotMakeItsServicesKeepsAUsableState) {
  FixtureSite site;
  AuditState state;
  state.sitemap = "Sitemap: kept";
  Request* before = state.request.get();
  // A Request cannot be made without user agents.
  config::set(config::overlay(*config::snapshot(), {{"USERAGENTS", List{}}}));
  EXPECT_THROW(state.reset(), std::invalid_argument);
  EXPECT_EQ(state.request.get(), before);
  ASSERT_NE(state.analyser, nullptr);
  ASSERT_NE(state.scraper, nullptr);
  EXPECT_EQ(state.sitemap, "Sitemap: kept");
}

TEST(ReportAssemblyTest, SectionsListsAndHintsInTheBatchOrder) {
  FixtureSite site;
  auto audit = run_pipeline(site.url());
  ReportInput input =
      report_input(audit->state, audit->hints, header_lines(audit->state.response_headers));
  input.response_headers = {"Server: test"};
  const std::string html = assemble_report(input);
  EXPECT_EQ(testing::first_out_of_order(html, testing::report_headings_in_order()), "");
  EXPECT_NE(html.find("<h2>Response headers</h2><hr /><ul><li>Server: test</li>"),
            std::string::npos);
  // Image blocks list sources, never the alternative texts.
  EXPECT_NE(html.find("<li>/a.png</li>"), std::string::npos);
  EXPECT_EQ(html.find("<li>first</li>"), std::string::npos);
}

}  // namespace
}  // namespace audit
