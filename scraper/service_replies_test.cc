/*
 * Checks the service readers through Scraper's scrape_* calls, which turn a reader's failure into
 * a neutral result and one error line. The JSON parser and the profile-link matching are also
 * checked on their own. Each table-driven test runs all its cases on one fixture and drains the
 * captured log after every case, so each case is judged only by the lines it wrote.
 */
#include "scraper/service_replies.h"

#include <gtest/gtest.h>

#include "config/config.h"
#include "scraper/json_value.h"
#include "scraper/scraper.h"
#include "scraper/scraper_test_util.h"
#include "tests/support/log_capture.h"

namespace audit {
namespace {

using Lines = std::vector<std::string>;

class ServiceReplyTest : public ::testing::Test {
 protected:
  // The expected log lines in every test of this fixture depend on this logging setting.
  void SetUp() override { scraper_.set_logging(1); }
  testing::LogCapture log_;
  Scraper scraper_;
};

// Both XML readers fill three text fields. A reply they cannot read ends no
// audit: the fields not yet read keep their neutral values, and one error
// line says so.
TEST_F(ServiceReplyTest, AlexaAndFacebook) {
  enum Service { kAlexa, kFacebook };
  // Unread Alexa fields read "None", and unread Facebook fields the empty text. The DTD case stays
  // "None" because a default declared in the reply's DTD is not applied. The lower-case case stays
  // "None" because the XPath names are case-sensitive. "blanks only" fails because it has
  // white-space text nodes, while "no text node" has none.
  const struct {
    const char* name;
    Service service;
    std::string body;
    Lines fields;
    bool error;
  } cases[] = {
      {"alexa trimmed",
       kAlexa,
       "<A><SD><POPULARITY TEXT=' 123 '/><COUNTRY CODE='US' RANK=' 7'/></SD></A>",
       {"123", "US", "7"},
       false},
      {"alexa first element only",
       kAlexa,
       "<A><SD><POPULARITY/><POPULARITY TEXT='9'/></SD></A>",
       {"None", "None", "None"},
       false},
      {"alexa rank without code",
       kAlexa,
       "<A><SD><COUNTRY RANK='5'/></SD></A>",
       {"None", "None", "5"},
       false},
      {"alexa attribute only defaulted by the reply's DTD",
       kAlexa,
       "<!DOCTYPE A [<!ATTLIST POPULARITY TEXT CDATA '5'>]><A><SD><POPULARITY/></SD></A>",
       {"None", "None", "None"},
       false},
      {"alexa no SD", kAlexa, "<A><POPULARITY TEXT='1'/></A>", {"None", "None", "None"}, false},
      {"alexa lower-case names",
       kAlexa,
       "<a><sd><popularity text='1'/></sd></a>",
       {"None", "None", "None"},
       false},
      {"alexa empty body", kAlexa, "", {"None", "None", "None"}, true},
      {"alexa HTML error page",
       kAlexa,
       "<html><body>Service unavailable<br></body></html>",
       {"None", "None", "None"},
       true},
      {"facebook five texts",
       kFacebook,
       "<r><u>x</u><n>y</n><s> 10 </s><l>20</l><c>30</c></r>",
       {"10", "20", "30"},
       false},
      {"facebook four texts",
       kFacebook,
       "<r><u>x</u><n>y</n><s>10</s><l>20</l></r>",
       {"10", "20", ""},
       true},
      {"facebook white space skipped",
       kFacebook,
       "<r>\n <u>x</u> <n>y</n>\t<s>1</s><l>2</l><c>3</c>\n</r>",
       {"1", "2", "3"},
       false},
      {"facebook not XML", kFacebook, "{\"shares\": 3}", {"", "", ""}, true},
      {"facebook no text node", kFacebook, "<r><s/><l/></r>", {"", "", ""}, false},
      {"facebook blanks only", kFacebook, "<r> <s/> </r>", {"", "", ""}, true},
  };
  // log_.take() empties the capture, so each case must have written exactly one line: the error
  // line when it failed, the info line otherwise.
  for (const auto& c : cases) {
    Lines fields;
    std::string what;
    if (c.service == kAlexa) {
      const Alexa a = scraper_.scrape_alexa(c.body);
      fields = {a.popularity, a.country, a.country_rank};
      what = "alexa";
    } else {
      const Facebook f = scraper_.scrape_facebook(c.body);
      fields = {f.share_count, f.like_count, f.comment_count};
      what = "facebook";
    }
    EXPECT_EQ(fields, c.fields) << c.name;
    EXPECT_TRUE(testing::one_line_starting(
        log_.take(), c.error ? "ERROR Scraper  - Error during scrape " + what + ", , "
                             : "INFO Scraper - scrape " + what + ", "))
        << c.name;
  }
}

TEST_F(ServiceReplyTest, PlusOneKeepsIntegersAndRealsApart) {
  const auto reply = [](const std::string& count) {
    return "{\"result\":{\"metadata\":{\"globalCounts\":{\"count\":" + count + "}}}}";
  };
  // In the failing cases the info line comes before the error line, so it is written once the body
  // reads as JSON, before the key walk fails. A failed read gives the empty text, of kind kText.
  const struct {
    const char* name;
    std::string body;
    std::string text;  // the value's text form
    Value::Kind kind;
    Lines log;
  } cases[] = {
      {"real", reply("12.0"), "12.0", Value::Kind::kReal, {"INFO Scraper - scrape plusone, "}},
      {"integer", reply("12"), "12", Value::Kind::kInt, {"INFO Scraper - scrape plusone, "}},
      {"exponent", reply("1e3"), "1000.0", Value::Kind::kReal, {"INFO Scraper - scrape plusone, "}},
      {"missing result",
       "{\"id\":\"p\"}",
       "",
       Value::Kind::kText,
       {"INFO Scraper - scrape plusone, ",
        "ERROR Scraper  - Error during scrape plusone, , missing key result"}},
      {"a list on the way",
       "{\"result\":[1]}",
       "",
       Value::Kind::kText,
       {"INFO Scraper - scrape plusone, ",
        "ERROR Scraper  - Error during scrape plusone, , not an object at metadata"}},
  };
  for (const auto& c : cases) {
    const Value v = scraper_.scrape_plusone(c.body);
    EXPECT_EQ(v.kind(), c.kind) << c.name;
    EXPECT_EQ(to_text(v), c.text) << c.name;
    EXPECT_EQ(log_.take(), c.log) << c.name;
  }
  // Not JSON: no info line, only the error line.
  EXPECT_EQ(scraper_.scrape_plusone("<html>"), Value(""));
  EXPECT_TRUE(
      testing::one_line_starting(log_.take(), "ERROR Scraper  - Error during scrape plusone, , "));
}

// A count that could not be read is the empty text, never a 0 that would
// read as measured.
TEST_F(ServiceReplyTest, TwitterGivesTheEmptyTextOnNonsense) {
  EXPECT_EQ(to_text(scraper_.scrape_twitter("{\"count\":5}")), "5");
  EXPECT_EQ(to_text(scraper_.scrape_twitter("{\"count\":5.5}")), "5.5");
  // Successful twitter reads write no line at all, unlike plusone.
  EXPECT_TRUE(log_.take().empty());
  // These fail in different places: not JSON (empty, nonsense), a list where an object is needed,
  // a missing count, and a count that is a list.
  for (const char* body : {"", "[1,2]", "{\"url\":\"x\"}", "nonsense", "{\"count\":[1]}"}) {
    const Value v = scraper_.scrape_twitter(body);
    EXPECT_EQ(v, Value("")) << body;
    EXPECT_TRUE(
        testing::one_line_starting(log_.take(), "ERROR Scraper  - Error during scrape twitter, , "))
        << body;
  }
}

TEST(JsonValueTest, KeepsOrderAndKinds) {
  const struct {
    const char* json;
    const char* text;
  } cases[] = {
      {"{\"b\": 1, \"a\": 2.0}", "{'b': 1, 'a': 2.0}"},
      {"[1, 1.5, 1e2, \"x\", true, null, {}]", "[1, 1.5, 100.0, 'x', True, None, {}]"},
      {"{\"a\": 1, \"b\": 2, \"a\": 3}", "{'a': 3, 'b': 2}"},  // the last of a key wins
      {"18446744073709551615", "1.84467440737e+19"},
      {"-9223372036854775808", "-9223372036854775808"},
  };
  // The duplicate-key case keeps its first place and its last value. 18446744073709551615 lies
  // past the signed 64-bit range and is read as a real. -9223372036854775808, the smallest signed
  // 64-bit integer, stays an integer.
  for (const auto& c : cases) EXPECT_EQ(to_text(parse_json(c.json)), c.text) << c.json;
  // Exactly kMaxJsonDepth levels still parse.
  const std::string nested = std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']');
  EXPECT_NO_THROW(parse_json(nested));
  // Empty input, an unclosed object, text after the value, a missing colon and a cut-off literal.
  const char* errors[] = {"", "{", "[1] x", "{\"a\" 1}", "nul"};
  for (const char* text : errors) EXPECT_THROW(parse_json(text), std::exception) << text;
  // Deeper than any reply: refused before it can cost its depth in stack.
  EXPECT_THROW(parse_json(std::string(100000, '[')), std::runtime_error);
}

// Lookups in a reply of many keys cost the same as in a small one (a bench
// figure, not a timed test: this one only has to finish).
TEST_F(ServiceReplyTest, AReplyOfManyKeysIsReadWhole) {
  // The 40000 keys come before count, so the lookup reaches it past a large object.
  std::string body = "{";
  for (int i = 0; i < 40000; ++i)
    body += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  body += "\"count\":7}";
  EXPECT_EQ(to_text(scraper_.scrape_twitter(body)), "7");
}

TEST(ProfileLinksTest, BothRelTokensAndExactHostMatch) {
  // Anchors 1, 2, 3 and 6 qualify, whatever their token order, letter case, extra tokens or
  // doubled spaces. Anchor 4 has one token, and anchor 5 joins both into one.
  const std::string page =
      "<html><body><a rel='contributor-to nofollow' href='http://www.site.test/'>1</a>"
      "<a rel='nofollow contributor-to' href='http://reversed.test/'>2</a>"
      "<a rel='Contributor-To  NOFOLLOW me' href='http://www.site.test/'>3</a>"
      "<a rel='contributor-to' href='http://one-token.test/'>4</a>"
      "<a rel='contributor-to-nofollow' href='http://joined.test/'>5</a>"
      "<a rel='contributor-to nofollow' href='http://SITE.test/b'>6</a></body></html>";
  const TextList sites = read_profile_links(page);
  EXPECT_EQ(sites, (TextList{"http://www.site.test/", "http://reversed.test/",
                             "http://www.site.test/", "http://SITE.test/b"}));
  const struct {
    const char* host;
    bool connected;
  } cases[] = {{"www.site.test", true},
               {"site.test", true},
               {"www.other.test", false},
               {"SITE.TEST", false},
               {"", false}};
  for (const auto& c : cases) EXPECT_EQ(links_back(sites, c.host), c.connected) << c.host;
  EXPECT_FALSE(links_back({"http://site.test/"}, "www.site.test"));
}

}  // namespace
}  // namespace audit
