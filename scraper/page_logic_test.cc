/*
 * Table-driven checks of the page_logic helpers. Each case carries a name or its input, which goes
 * into the failure message so a failing row names itself. The cases pin down edge behaviour: which
 * bytes split or spoil a word, where a path ends, how a charset parameter is found, and which line
 * a whois field keeps.
 */
#include "scraper/page_logic.h"

#include <gtest/gtest.h>

namespace audit {
namespace {

// The expected lists show the order: count first, then first occurrence, so "zzzz" comes before
// "aaaa" at equal counts. A negative max drops entries from the end.
TEST(MainKeywordsTest, CountsAsciiWordsOfFourOrMoreBytes) {
  const struct {
    const char* name;
    std::string text;
    int64_t max;
    MainKeywords expected;
  } cases[] = {
      {"comma drops a word", "alpha beta alpha gamma, alpha beta", 10, {{"alpha", 3}, {"beta", 2}}},
      {"short words and digits", "abc abcd 1234 12 abcd", 10, {{"abcd", 2}, {"1234", 1}}},
      {"case kept apart", "Word word Word", 10, {{"Word", 2}, {"word", 1}}},
      {"non-ASCII letter drops a word", "caf\xC3\xA9s cafes", 10, {{"cafes", 1}}},
      {"all ASCII white space splits",
       "\tone1\vtwo2\fthr3\r\nfour\n",
       10,
       {{"one1", 1}, {"two2", 1}, {"thr3", 1}, {"four", 1}}},
      {"ties keep first occurrence",
       "zzzz aaaa mmmm aaaa zzzz",
       10,
       {{"zzzz", 2}, {"aaaa", 2}, {"mmmm", 1}}},
      {"max cuts", "aaaa aaaa bbbb cccc", 2, {{"aaaa", 2}, {"bbbb", 1}}},
      {"max 0", "aaaa", 0, {}},
      {"negative max leaves out the end", "aaaa aaaa bbbb cccc", -1, {{"aaaa", 2}, {"bbbb", 1}}},
      {"negative max beyond size", "aaaa bbbb", -5, {}},
      {"no words", " \n ", 10, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(main_keywords(c.text, c.max), c.expected) << c.name;
}

// A format must end the path, which is the part before the first '?' or '#'. Endings after "#" or
// "?" do not count, and neither do "a.pdf/" or "a.pdfx".
TEST(PageLogicTest, MatchesFormatsByThePathEnding) {
  const std::vector<std::string> formats = {".pdf", ".doc", ".mov"};
  const struct {
    const char* address;
    bool match;
  } cases[] = {
      {"http://h/guide.PDF?x=1", true},
      {"http://h/a.doc#top", true},
      {"http://h/a.pdf.doc", true},
      {"http://h/shutil.html#shutil.move", false},
      {"http://h/json.html#json.JSONDecodeError.doc", false},
      {"http://h/get?file=a.pdf", false},
      {"http://h/a.pdf/", false},
      {"http://h/a.pdfx", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(match_formats({c.address}, formats).size(), c.match ? 1u : 0u) << c.address;
  }
  // The repeated "a.pdf" comes out once, in first-occurrence order.
  EXPECT_EQ(
      match_formats({"http://h/a.pdf", "http://h/b", "http://h/a.pdf", "http://h/c.doc"}, formats),
      (std::vector<std::string>{"http://h/a.pdf", "http://h/c.doc"}));
  // With no formats, nothing matches.
  EXPECT_TRUE(match_formats({"http://h/a.pdf"}, {}).empty());
  EXPECT_EQ(match_formats({"http://h/a"}, {""}).size(), 1u);  // an empty entry matches all
}

// The parameter is found in any piece, with blanks around '=' and quotes removed. An empty value
// gives "" rather than none.
TEST(PageLogicTest, CharsetParameterWhereverItStands) {
  const struct {
    const char* content;
    std::optional<std::string> expected;
  } cases[] = {
      {"text/html; charset=utf-8", "utf-8"}, {"text/html;charset=ISO-8859-1", "ISO-8859-1"},
      {"charset=utf-8; text/html", "utf-8"}, {"text/html; q=1; CHARSET = \"koi8-r\" ", "koi8-r"},
      {"text/html;", std::nullopt},          {"text/html", std::nullopt},
      {"text/html; charset=", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(charset_parameter(c.content), c.expected) << c.content;
}

// "None" and "Empty" are both markers, and "http:/x" fails for its single slash.
TEST(PageLogicTest, ProfileAddressesThatMayBeFetched) {
  const struct {
    const char* address;
    bool fetch;
  } cases[] = {
      {"None", false},
      {"Empty", false},
      {"", false},
      {"plus.test/x", false},
      {"ftp://plus.test/", false},
      {"http:/x", false},
      {"http://plus.test/u/1", true},
      {"HTTPS://plus.test/u/1", true},
  };
  for (const auto& c : cases) EXPECT_EQ(profile_fetchable(c.address), c.fetch) << c.address;
}

TEST(PageLogicTest, TrimsTheAuditedAddressAsUnicode) {
  // The control byte \x1C is trimmed as white space.
  EXPECT_EQ(trim_unicode("\x1C http://h.test/ \t"), "http://h.test/");
  EXPECT_EQ(trim_unicode("\xC2\xA0http://h.test/\xE2\x80\xA8"), "http://h.test/");
}

TEST(LinkMetricsAddressTest, DropsOnlyAPlainHttpScheme) {
  EXPECT_EQ(moz_query_address("http://site.test/a"), "site.test/a");
  EXPECT_EQ(moz_query_address("https://site.test/a"), "https://site.test/a");
  EXPECT_EQ(moz_query_address("HTTP://site.test/"), "HTTP://site.test/");
  // No password goes to an outside service.
  EXPECT_EQ(moz_query_address("http://u:pw@site.test/a"), "site.test/a");
}

TEST(WhoisTest, DomainLinesAndFields) {
  EXPECT_EQ(whois_domain("www.site.test"), "site.test");
  EXPECT_EQ(whois_domain("shop.www.site.test"), "shop.www.site.test");
  EXPECT_EQ(whois_domain("u:pw@www.site.test"), "site.test");
  // Empty pieces drop out, while the CR and a piece of one blank stay.
  EXPECT_EQ(whois_lines("a\r\n\n \nb"), (std::vector<std::string>{"a\r", " ", "b"}));

  // Later lines win: "CREATED 2001" is replaced by the line holding both "created" and "MODIFIED",
  // which fills two fields at once.
  const Whois w = read_whois({"Creation: CREATED 2001", "Renewal: 2030", "x",
                              "created and MODIFIED 2020", "renewal date 2031"});
  EXPECT_EQ(w.created, "created and MODIFIED 2020");
  EXPECT_EQ(w.modified, "created and MODIFIED 2020");
  EXPECT_EQ(w.renewal, "renewal date 2031");
  const Whois none = read_whois({});
  // With no lines, each field stays "None".
  EXPECT_EQ(none.created + none.modified + none.renewal, "NoneNoneNone");
}

}  // namespace
}  // namespace audit
