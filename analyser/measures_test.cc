#include "analyser/measures.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/text.h"
#include "common/url_split.h"

namespace audit::analyser {
namespace {

TEST(AddressMeasures, FromTheSplitParts) {
  // H = "example.org", 11 characters.
  struct {
    const char* url;
    int64_t domain_length, url_length, level, depth, digits;
  } cases[] = {
      {"http://www.example.org/", 11, 23, 1, 0, 0},
      {"http://example.org/", 11, 19, 1, 0, 0},
      {"http://example.org", 11, 18, 1, 0, 0},
      // No "//": the host stays in the path.
      {"example.org/a/b", 0, 15, 0, 2, 0},
      // The "www." test is exact and lower case.
      {"http://WWW.example.org/", 15, 23, 2, 0, 0},
      // The domain measures read the host name alone: no port, no user
      // information (a password's length, dots and digits are not the domain's).
      {"http://example.org:80/", 11, 22, 1, 0, 0},
      {"http://alice:pw98765@site.test:18777/", 9, 37, 1, 0, 0},
      {"http://a.b:c.d@www.example.org:8080/", 11, 36, 1, 0, 0},
      {"http://[::1]:8080/", 3, 18, 0, 0, 1},
      {"http://sub.example.org/a", 15, 24, 2, 1, 0},
      {"http://localhost/a/", 9, 19, 0, 1, 0},
      {"http://192.168.0.1/", 11, 19, 3, 0, 6},
      {"http://example.org./", 12, 20, 2, 0, 0},
      {"http://example.org/a/b", 11, 22, 1, 2, 0},
      {"http://example.org/a?x=/y#/z", 11, 28, 1, 1, 0},
      {"http://example.org//", 11, 20, 1, 1, 0},
      {"http://a1b2c3.example.org/1/2/3?4", 18, 33, 2, 3, 3},
      {"http://a1b2c3a1b2c3.org/p456", 16, 28, 1, 1, 3},
      {"http://user:pw@example.org/", 11, 27, 1, 0, 0},
      // Lengths count characters, not bytes.
      {"http://żółw.pl/ścieżka", 7, 22, 1, 1, 0},
  };
  for (const auto& c : cases) {
    const UrlParts p = url_split(c.url);
    EXPECT_EQ(domain_length(p.netloc), c.domain_length) << c.url;
    EXPECT_EQ(static_cast<int64_t>(char_length(c.url)), c.url_length) << c.url;
    EXPECT_EQ(domain_level_of(p.netloc), c.level) << c.url;
    EXPECT_EQ(url_depth_of(p.netloc, p.path), c.depth) << c.url;
    EXPECT_EQ(digits_in_domain(p.netloc), c.digits) << c.url;
  }
}

TEST(AddressMeasures, Friendliness) {
  const List bad = {"_", "%20", "Q"};
  struct {
    const char* url;
    List bad_chars;
    bool friendly;
  } cases[] = {
      {"http://example.org/a-b", bad, true},     {"http://ex_ample.org/", bad, false},
      {"http://example.org/a%20b", bad, false},  {"http://example.org/?x=Q", bad, false},
      {"http://example.org/?x=q", bad, true},  // letter case counts
      {"http://example.org/", {"x", ""}, false}, {"http://example.org/_", {}, true},
  };
  for (const auto& c : cases) {
    bool friendly = true;
    walk_bad_chars(c.url, c.bad_chars, friendly);
    EXPECT_EQ(friendly, c.friendly) << c.url;
  }
}

TEST(AddressMeasures, TwinAddress) {
  struct {
    const char* url;
    const char* twin;  // nullptr: no twin
  } cases[] = {
      {"http://www.example.org/p?q=1", "http://example.org/p?q=1"},
      {"http://example.org/p", "http://www.example.org/p"},
      {"www.example.org/p", "http://example.org/p"},
      {"https://example.org/p", "http://www.example.org/p"},
      {"https://www.example.org/p", "http://example.org/p"},
      {"http://example.org/p#top", "http://www.example.org/p"},
      {"http://example.org/p?", "http://www.example.org/p"},
      {"http://example.org/p;v=1?a", "http://www.example.org/p?a"},
      {"http://example.org:8080", "http://www.example.org:8080"},
      // The rows look at the address as written, so capitals take the last row.
      {"HTTP://www.example.org/", "http://www.www.example.org/"},
      // User information never reaches the twin; "www." is judged on the host.
      {"http://user:pass@example.org/p", "http://www.example.org/p"},
      {"https://user:pass@www.example.org/p?q", "http://example.org/p?q"},
      {"http://www.user:pass@example.org/", "http://www.example.org/"},
      {"http://user@www.example.org:8080/", "http://example.org:8080/"},
      {"http://us@er:p@ss@example.org/", "http://www.example.org/"},
      {"www.example.org:8080/p", "http://example.org:8080/p"},
      {"www.user:pass@example.org/p", "http://www.example.org/p"},
      // An IP-literal host has no twin; a name that merely holds one has.
      {"http://127.0.0.1:8080/", nullptr},
      {"https://user:pass@10.0.0.1/p", nullptr},
      {"http://[::1]:8080/", nullptr},
      {"http://[fe80::1%25eth0]/", nullptr},
      {"http://127.0.0.1.example.org/", "http://www.127.0.0.1.example.org/"},
  };
  for (const auto& c : cases) {
    const std::optional<std::string> twin = twin_address(c.url, url_split(c.url));
    if (c.twin == nullptr) {
      EXPECT_EQ(twin, std::nullopt) << c.url;
    } else {
      EXPECT_EQ(twin, std::optional<std::string>(c.twin)) << c.url;
    }
  }
}

TEST(TextMeasures, RoundsTiesAwayFromZeroOnTheBinaryValue) {
  struct {
    double x;
    int digits;
    double expected;
  } cases[] = {
      {3.125, 2, 3.13}, {-3.125, 2, -3.13}, {0.075, 2, 0.07},  // 0.075 is 0.07499... in binary
      {2.675, 2, 2.67}, {1.005, 2, 1.0},    {0.125, 2, 0.13}, {16.65, 2, 16.65},
      {2.5, 0, 3.0},    {-2.5, 0, -3.0},    {0.0, 2, 0.0},    {99.994999, 2, 99.99},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(round_half_away(c.x, c.digits), c.expected) << c.x << " to " << c.digits;
  }
}

TEST(TextMeasures, TextHtmlRatio) {
  const std::string markup2000(2000, 'm');
  struct {
    const char* name;
    std::string text, html;
    Ratio expected;
  } cases[] = {
      {"white space normalised", "x  y\n z", "<p>x</p>", {8, 5, 62.5, 3}},
      {"333 of 2000", std::string(333, 't'), markup2000, {2000, 333, 16.65, 1}},
      {"1 of 2000", "t", markup2000, {2000, 1, 0.05, 1}},
      {"tie 1 of 32", "t", std::string(32, 'm'), {32, 1, 3.13, 1}},
      {"tie 3 of 4000", "t t", std::string(4000, 'm'), {4000, 3, 0.07, 2}},
      {"no words", " \n\t", "<html></html>", {13, 0, 0.0, 0}},
      {"empty page", "", "", {0, 0, 0.0, 0}},
      {"white-space page", "", " \r\n ", {0, 0, 0.0, 0}},
      // Counted in blocks of 64 KiB: a word and a blank run across a border.
      {"long page",
       "w " + std::string(65533, 'w') + "\v\f" + std::string(70000, ' ') + "w",
       std::string(65536, 'm') + " " + std::string(65536, 'm'),
       {131073, 65537, 50.0, 3}},
  };
  for (const auto& c : cases) EXPECT_EQ(text_html_ratio_of(c.text, c.html), c.expected) << c.name;
}

TEST(TextMeasures, AdvisedLinks) {
  struct {
    std::string text;
    double expected;
  } cases[] = {
      {std::string(124, 'a'), 0.0},
      {std::string(125, 'a'), 1.0},
      {std::string(249, 'a'), 1.0},
      {std::string(250, 'a'), 2.0},
      {std::string(" ").append(62, 'a').append(" \n\t ").append(62, 'a').append("\n"), 1.0},
      {"", 0.0},
  };
  for (const auto& c : cases) EXPECT_EQ(advised_links(c.text), c.expected) << c.text.size();
}

TEST(TextMeasures, Duplicates) {
  struct {
    const char* name;
    std::vector<std::string> links;
    std::vector<std::string> expected;
  } cases[] = {
      {"three and one", {"/a", "/b", "/a", "/a"}, {"/a:3"}},
      {"first-occurrence order", {"/b", "/a", "/b", "/a", "/a"}, {"/b:2", "/a:3"}},
      {"no repeats", {"/a", "/b"}, {}},
      {"empty", {}, {}},
      {"letter case counts", {"/A", "/a"}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(duplicates_of(c.links), c.expected) << c.name;
}

TEST(TextMeasures, SitemapLine) {
  struct {
    const char* name;
    std::string robots;
    std::string expected;
  } cases[] = {
      {"last of two, CRLF kept",
       "User-agent: *\r\nSiteMap: http://a/1.xml\r\nSITEMAP: http://a/2.xml\r\n",
       "SITEMAP: http://a/2.xml\r"},
      {"no final line feed", "User-agent: *\r\nSiteMap: http://a/1.xml\r\nSITEMAP: http://a/2.xml",
       "SITEMAP: http://a/2.xml"},
      {"indented, no line feed at all", "  sitemap: /s.xml", "  sitemap: /s.xml"},
      {"no declaration", "User-agent: *\nDisallow: /\n", "None"},
      {"no colon", "Sitemap /s.xml\n", "None"},
      {"empty", "", "None"},
      // Only a field named Sitemap declares one.
      {"comment line", "Disallow: /x\n# sitemap: none yet\n", "None"},
      {"path of another field", "Disallow: /sitemap:\n", "None"},
      {"name in a comment after a field", "Disallow: /x # Sitemap: /s.xml\n", "None"},
      {"comment after the declaration", "Sitemap: /s.xml # the only one\n",
       "Sitemap: /s.xml # the only one"},
      {"blanks around the name", "\t Sitemap \t: /s.xml", "\t Sitemap \t: /s.xml"},
      {"comment does not replace an earlier one", "Sitemap: /s.xml\n#sitemap: /later.xml\n",
       "Sitemap: /s.xml"},
      {"another name ending in sitemap", "X-Sitemap: /s.xml\n", "None"},
      {"byte-order mark", "\xEF\xBB\xBFSitemap: /s.xml\n", "Sitemap: /s.xml"},
  };
  for (const auto& c : cases) EXPECT_EQ(sitemap_line(c.robots), c.expected) << c.name;
}

TEST(TextMeasures, Md5OfTheRfc1321Suite) {
  struct {
    std::string text;
    const char* hex;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {std::string("\0\xff", 2), "d07d34efac6328007ad67c7e0a985e00"},
  };
  for (const auto& c : cases) EXPECT_EQ(md5_hex(c.text), c.hex) << c.text;
}

}  // namespace
}  // namespace audit::analyser
