#include "analyser/analyser.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/log.h"
#include "common/text.h"
#include "config/config.h"
#include "tests/support/test_server.h"

namespace audit {
namespace {

// Captures the process log's lines and restores settings and log afterwards.
class AnalyserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config::set_with_defaults({});
    process_log::reset_for_testing();
    process_log::set_sink_for_testing([this](const std::string& line) {
      std::lock_guard<std::mutex> lock(mu_);
      lines_.push_back(line);
    });
    analyser_.set_logging(1);
  }
  void TearDown() override {
    process_log::reset_for_testing();
    config::set_with_defaults({});
  }
  // Lines without their time and source prefix ("... log.cc:NN  : ").
  std::vector<std::string> messages() {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<std::string> out;
    for (const auto& l : lines_) out.push_back(l.substr(l.find(": ") + 2));
    lines_.clear();
    return out;
  }

  Analyser analyser_;
  std::mutex mu_;
  std::vector<std::string> lines_;
};

TEST_F(AnalyserTest, InfoAndErrorLines) {
  struct {
    const char* name;
    std::function<void(const Analyser&)> call;
    std::string line;  // the whole message, or its start for error lines
  } cases[] = {
      {"friendly url", [](const Analyser& a) { a.friendly_url("http://a_b.test/"); },
       "Analyser - friendly url, False"},
      {"url length", [](const Analyser& a) { a.url_length("http://www.a.test/"); },
       "Analyser - url length, 18"},
      {"domain level", [](const Analyser& a) { a.domain_level("http://a.b.test/"); },
       "Analyser - domain level, 2"},
      {"url depth", [](const Analyser& a) { a.url_depth("http://a.test/x/y"); },
       "Analyser - url depth, 2"},
      {"number in domain", [](const Analyser& a) { a.number_in_domain("http://a1.test:80/"); },
       "Analyser - number in domain, 1"},
      {"canonical", [](const Analyser& a) { a.check_canonical_match("http://a/", "http://a/"); },
       "Analyser - check canonical match, True"},
      {"ratio", [](const Analyser& a) { a.text_html_ratio("x  y\n z", "<p>x</p>"); },
       "Analyser - text html ratio, 62.5"},
      {"links", [](const Analyser& a) { a.max_advised_links(std::string(250, 'a')); },
       "Analyser - max advised links, 2.0"},
      {"duplicates",
       [](const Analyser& a) {
         a.find_duplicates({"/a", "/a"});
       },
       "Analyser - find duplicates, 1"},
      {"robots", [](const Analyser& a) { a.analyse_robots("User-agent: *\n"); },
       "Analyser - analyse robots, None"},
      {"md5", [](const Analyser& a) { a.generate_md5_sum("abc"); },
       "Analyser - generate md5 sum, 900150983cd24fb0d6963f7d28e17f72"},
      {"readability", [](const Analyser& a) { a.analyse_text_readability(""); },
       "Analyser - analyse text readability, 0.0"},
      {"title bolds", [](const Analyser& a) { a.check_title_bolds({"seo"}, "SEO tips"); },
       "Analyser - check title bolds, 1"},
      {"tech hints",
       [](const Analyser& a) {
         a.gen_tech_hints({{"Encoding", "utf-8"},
                           {"Declared encoding", "utf-8"},
                           {"Access time in seconds", 1.0}});
       },
       "Analyser - gen tech hints, 0"},
      // Error lines: two blanks before the dash, and the comma twice.
      {"rejected address", [](const Analyser& a) { a.domain_level("http://[::1/"); },
       "Analyser  - Error during domain level, , "},
      {"missing label", [](const Analyser& a) { a.gen_stats_hints({}); },
       "Analyser  - Error during gen stats hints, , "},
  };
  for (const auto& c : cases) {
    c.call(analyser_);
    const auto lines = messages();
    ASSERT_EQ(lines.size(), 1u) << c.name;
    EXPECT_TRUE(starts_with(lines[0], c.line)) << c.name << ": " << lines[0];
  }
}

TEST_F(AnalyserTest, FallbacksAfterFailures) {
  // The address length is taken before the split, which rejects this one.
  EXPECT_EQ(analyser_.url_length("http://[::1/"), (Urlen{0, 12}));
  EXPECT_EQ(analyser_.url_depth("http://[::1/a/b"), 0);
  EXPECT_EQ(analyser_.number_in_domain("http://[1/"), 0);
  EXPECT_THROW(analyser_.urlparse("http://[::1/"), std::exception);

  // A setting of the wrong kind (only an unchecked set lets one in): the
  // verdict stays true.
  config::set(config::overlay(*config::snapshot(), {{"BAD_URL_CHARS", 5}}));
  EXPECT_TRUE(analyser_.friendly_url("http://a_b.test/"));
  EXPECT_EQ(analyser_.unfriendly_urls({"http://a_b.test/"}), std::vector<std::string>{});
  // An entry that is no text stops the walk; an earlier hit stands.
  config::set(config::overlay(*config::snapshot(), {{"BAD_URL_CHARS", List{"_", 5, "x"}}}));
  EXPECT_FALSE(analyser_.friendly_url("http://a_b.test/"));
  EXPECT_TRUE(analyser_.friendly_url("http://ab.test/x"));

  const Value links = analyser_.max_advised_links(std::string(125, 'a'));
  EXPECT_TRUE(links.is_real());
  EXPECT_EQ(links.as_real(), 1.0);

  // An empty page has no text: a ratio of 0, not a failure.
  EXPECT_EQ(analyser_.text_html_ratio("", ""), (Ratio{0, 0, 0.0, 0}));
  EXPECT_EQ(analyser_.analyse_text_readability(" ... "), 0.0);
}

// The process log fails on every info line: a list that was complete before
// its info line is still the answer, and the failure stays inside.
TEST_F(AnalyserTest, FailingInfoLineKeepsTheCompleteResult) {
  std::vector<std::string> errors;
  process_log::set_sink_for_testing([&](const std::string& line) {
    if (contains(line, "Analyser - ")) throw std::runtime_error("log down");
    errors.push_back(line.substr(line.find(": ") + 2));
  });
  const ResultDict usability = {{"Multimedia internal", 0},
                                {"Google Verification Tag", "g"},
                                {"Bing Verification Tag", "b"},
                                {"Yandex Verification Tag", "y"},
                                {"Docs internal", 1},
                                {"Found images", 1},
                                {"Favicon", "x"}};
  struct {
    const char* name;
    std::function<std::vector<std::string>()> call;
    std::vector<std::string> result;
    std::string error;  // start of the last error line
  } cases[] = {
      {"unfriendly urls",
       [&] { return analyser_.unfriendly_urls({"http://a_b.test/"}); },
       {"http://a_b.test/"},
       "Analyser  - Error during unfriendly urls, , log down"},
      {"usability hints",
       [&] { return analyser_.gen_usability_hints(usability); },
       {"You could add some multimedia files on site."},
       "Analyser  - Error during gen usability hints, , log down"},
  };
  for (const auto& c : cases) {
    errors.clear();
    std::vector<std::string> got;
    EXPECT_NO_THROW(got = c.call()) << c.name;
    EXPECT_EQ(got, c.result) << c.name;
    ASSERT_FALSE(errors.empty()) << c.name;
    EXPECT_EQ(errors.back(), c.error) << c.name;
  }
}

TEST_F(AnalyserTest, BadUrlCharsAreReadAtEachCall) {
  config::update({{"BAD_URL_CHARS", List{"x"}}});
  EXPECT_FALSE(analyser_.friendly_url("http://x.test/"));
  EXPECT_EQ(analyser_.unfriendly_urls({"http://x.test/", "http://a.test/", "http://x.test/"}),
            (std::vector<std::string>{"http://x.test/", "http://x.test/"}));
  config::update({{"BAD_URL_CHARS", List{}}});
  EXPECT_TRUE(analyser_.friendly_url("http://x.test/"));
  EXPECT_TRUE(analyser_.unfriendly_urls({"http://x.test/"}).empty());
}

TEST_F(AnalyserTest, CanonicalMatchIsExactButForTheRoot) {
  struct {
    const char* url;
    const char* canonical;
    bool match;
  } cases[] = {
      {"http://a.test/p", "http://a.test/p", true},
      {"http://a.test/p", "http://a.test/p/", false},
      {"http://a.test/", "HTTP://a.test/", false},
      {"http://a.test/", "None", false},
      // An empty path is the root "/", on either side; no other path.
      {"http://a.test", "http://a.test/", true},
      {"http://a.test/", "http://a.test", true},
      {"https://a.test:8443?q", "https://a.test:8443/?q", true},
      {"http://a.test/a", "http://a.test/a/", false},
      {"http://a.test", "http://a.test/a", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(analyser_.check_canonical_match(c.url, c.canonical), c.match) << c.canonical;
  }
}

// A canonical written relative names an address against the page's, as a
// link does; then the comparison is exact.
TEST_F(AnalyserTest, RelativeCanonicalIsResolvedAgainstThePageFirst) {
  struct {
    const char* url;
    const char* canonical;
    const char* base;  // the page's <base href> resolved; "" for none
    bool match;
  } cases[] = {
      {"http://a.test/guide.html", "/guide.html", "", true},
      {"http://a.test/guide.html", "guide.html", "", true},
      {"http://a.test/guide.html", "//a.test/guide.html", "", true},
      {"https://a.test/guide.html", "//a.test/guide.html", "", true},
      {"http://a.test/docs/guide.html", "../docs/./guide.html", "", true},
      {"http://a.test/guide.html", "\\guide.html", "", true},
      {"http://u:p@a.test/guide.html", "/guide.html", "", true},
      {"http://a.test/p?q=1", "?q=1", "", true},
      {"http://a.test/guide.html", "/other.html", "", false},
      {"http://a.test/guide.html", "/Guide.html", "", false},
      {"http://a.test/guide.html", "/guide.html/", "", false},
      {"http://a.test/guide.html", "#top", "", false},
      {"https://a.test/guide.html", "http://a.test/guide.html", "", false},
      // The root on either side.
      {"http://a.test", "/", "", true},
      {"http://a.test/", "//a.test", "", true},
      // <base href> honoured.
      {"http://a.test/docs/guide.html", "guide.html", "http://a.test/docs/", true},
      {"http://a.test/guide.html", "guide.html", "http://a.test/docs/", false},
      // No address: no match, whatever the page's address.
      {"http://a.test/None", "None", "", false},
      {"http://a.test/Empty", "Empty", "", false},
      {"http://a.test/", "", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(analyser_.check_canonical_match(c.url, c.canonical, c.base), c.match)
        << c.url << " " << c.canonical << " " << c.base;
  }
}

// Headings, bold texts and keywords are cut alike: an information
// separator parts words in each.
TEST_F(AnalyserTest, KeywordChecksCutEveryTextAtInformationSeparators) {
  const std::vector<std::string> texts = {"seo\x1ctips", "Café"};
  EXPECT_EQ(analyser_.check_title_headers_keywords(texts, "SEO tips café").size(), 3u);
  EXPECT_EQ(analyser_.check_title_bolds(texts, "SEO tips café").size(), 3u);
  EXPECT_EQ(analyser_.check_title_main_keywords({"SEO", "tips"}, "seo tips").size(), 2u);
}

TEST_F(AnalyserTest, HintAddressesComeFromSettings) {
  const ResultDict usability = {{"Multimedia internal", 1},
                                {"Google Verification Tag", "g"},
                                {"Bing Verification Tag", "b"},
                                {"Yandex Verification Tag", "y"},
                                {"Docs internal", 1},
                                {"Found images", 1},
                                {"Favicon", "None"}};
  ASSERT_EQ(analyser_.gen_usability_hints(usability).size(), 1u);
  EXPECT_TRUE(
      contains(analyser_.gen_usability_hints(usability)[0], " http://example.com/favicon.ico . "));
  config::update({{"EXAMPLE_DOMAIN", "shop.test"}, {"HELP_SITE_HOST", "help.test"}});
  EXPECT_TRUE(
      contains(analyser_.gen_usability_hints(usability)[0], " http://shop.test/favicon.ico . "));
  const ResultDict stats = {{"Pagerank", "1"},
                            {"Facebook share count", "1"},
                            {"Facebook like count", "1"},
                            {"Facebook coment count", "1"},
                            {"Publisher", "None"},
                            {"Author", "x"},
                            {"Publisher connected to Google Plus", false},
                            {"Author connected to Google Plus", true},
                            {"Google +1 count", 1},
                            {"Twitter", 1}};
  EXPECT_EQ(analyser_.gen_stats_hints(stats),
            std::vector<std::string>{"Google+ publisher url to profile not found. See "
                                     "https://help.test/webmasters/answer/1708844?hl=en form more "
                                     "details. "});
}

TEST(AnalyserCache, EqualAnswersFromTwoThreads) {
  const std::string url = "http://user@www.a.test:8080/p;q?x=1#f";
  UrlParts first, second;
  std::thread t1([&] { first = Analyser().urlparse(url); });
  std::thread t2([&] { second = Analyser().urlparse(url); });
  t1.join();
  t2.join();
  EXPECT_EQ(first, second);
  EXPECT_EQ(first, url_split(url));
}

// The twin is fetched on loopback: test host names are pinned to 127.0.0.1
// through RESOLVE, and nothing else may be resolved. The twin of 127.0.0.1 is
// pinned as well, so a lookup of it would show in the server's log.
TEST(AnalyserTwin, StatusOfTheTwin) {
  testing::TestServer site;
  site.route("/", testing::ScriptedReply{301, "", {{"Location", "http://site.test/"}}});
  site.route("/page?x=1", testing::ScriptedReply{200, "", {}, "twin page"});
  testing::TestServer proxy;
  proxy.route("/", testing::ScriptedReply{301, "", {{"Location", "http://site.test/"}}});
  const std::string port = ":" + std::to_string(site.port());
  const List pins = {site.resolve("site.test"), site.resolve("www.site.test"),
                     site.resolve("www.127.0.0.1")};

  struct {
    const char* name;
    std::string url;
    std::optional<std::string> proxy;
    List resolve;
    int64_t status;
    const testing::TestServer* seen_by;
    std::string target;  // request target the server received
    std::string host;    // its Host header
  } cases[] = {
      {"twin redirects", "http://site.test" + port + "/", std::nullopt, pins, 301, &site, "/",
       "www.site.test" + port},
      {"twin serves", "https://www.site.test" + port + "/page?x=1#top", std::nullopt, pins, 200,
       &site, "/page?x=1", "site.test" + port},
      {"user information stays home", "http://user:secret@site.test" + port + "/", std::nullopt,
       pins, 301, &site, "/", "www.site.test" + port},
      {"twin unreachable", "http://other.test" + port + "/", std::nullopt, pins, 0, nullptr, "",
       ""},
      {"IP literal has no twin", "http://127.0.0.1" + port + "/", std::nullopt, pins, 0, nullptr,
       "", ""},
      {"through a proxy",
       "http://site.test" + port + "/",
       proxy.base_url(),
       {},
       301,
       &proxy,
       "http://www.site.test" + port + "/",
       "www.site.test" + port},
      {"proxy unreachable", "http://site.test" + port + "/", "http://127.0.0.1:1", pins, 0, nullptr,
       "", ""},
  };
  for (const auto& c : cases) {
    config::set_with_defaults({{"RESOLVE", c.resolve}, {"RESOLVE_ONLY", true}});
    site.clear_log();
    proxy.clear_log();
    EXPECT_EQ(Analyser().check_www_301(c.url, c.proxy), c.status) << c.name;
    const size_t seen = site.requests().size() + proxy.requests().size();
    if (c.seen_by == nullptr) {
      EXPECT_EQ(seen, 0u) << c.name;
      continue;
    }
    const auto requests = c.seen_by->requests();
    ASSERT_EQ(requests.size(), 1u) << c.name;
    EXPECT_EQ(seen, 1u) << c.name;
    EXPECT_EQ(requests[0].target, c.target) << c.name;
    EXPECT_EQ(requests[0].header("Host"), c.host) << c.name;
    EXPECT_FALSE(requests[0].has_header("Authorization")) << c.name;
  }
  config::set_with_defaults({});
}

// A crawl checks a twin per page: one Analyser's checks share a
// connection. It is the Analyser's (the worker's state), not the thread's:
// released when the object goes or is told to, never left for the thread's
// exit.
TEST(AnalyserTwin, TheConnectionBelongsToTheAnalyserNotTheThread) {
  testing::TestServer site;
  site.route("/", testing::ScriptedReply{200, "", {}, std::string(5000, 't')});
  config::set_with_defaults(
      {{"RESOLVE", List{site.resolve("www.site.test")}}, {"RESOLVE_ONLY", true}});
  const std::string url = "http://site.test:" + std::to_string(site.port()) + "/";
  enum class Between { kNothing, kRelease, kNewAnalyser };
  struct {
    const char* name;
    Between between;  // on the checking thread, after the first check
    bool same_connection;
  } cases[] = {
      {"the same Analyser", Between::kNothing, true},
      {"released in between", Between::kRelease, false},
      {"another Analyser on the same thread", Between::kNewAnalyser, false},
  };
  for (const auto& c : cases) {
    site.clear_log();
    std::thread worker([&] {
      auto analyser = std::make_unique<Analyser>();
      EXPECT_EQ(analyser->check_www_301(url), 200);
      if (c.between == Between::kRelease) analyser->release_connections();
      if (c.between == Between::kNewAnalyser) analyser = std::make_unique<Analyser>();
      EXPECT_EQ(analyser->check_www_301(url), 200);
    });
    worker.join();
    const auto requests = site.requests();
    ASSERT_EQ(requests.size(), 2u) << c.name;
    EXPECT_EQ(requests[1].connection == requests[0].connection, c.same_connection) << c.name;
  }
  config::set_with_defaults({});
}

}  // namespace
}  // namespace audit
