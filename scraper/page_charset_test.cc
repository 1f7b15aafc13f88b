/*
 * Table-driven tests of how a page's charset is picked and applied. Each case picks a charset with
 * choose_charset and decodes with to_utf8. The expected text shows which source won, because the
 * bytes come out as the right UTF-8 only when read in that source's charset. Two more tests check
 * that valid UTF-8 comes back without a copy, and that label lookup and meta scanning work on
 * their own.
 */
#include "scraper/page_charset.h"

#include <gtest/gtest.h>

#include <string>

namespace audit::page {
namespace {

// "Привет" in windows-1251, in KOI8-R and in UTF-8.
const std::string k1251 = "\xCF\xF0\xE8\xE2\xE5\xF2";
const std::string kKoi8 = "\xF0\xD2\xC9\xD7\xC5\xD4";
const std::string kUtf8 = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";

// Copies the result into a std::string because to_utf8 may return a view of `storage`, a local
// that dies when this helper returns.
std::string decoded(const std::string& bytes, const std::optional<std::string>& transport) {
  std::string storage;
  return std::string(to_utf8(bytes, choose_charset(bytes, transport), storage));
}

// In each case only one source is right. The meta text stays ASCII in the output, but the bytes
// after it come out as UTF-8 only if they were read in the charset of the winning source. A mark's
// own bytes are absent from the expected output.
TEST(PageCharsetTest, MarkThenReplyThenPageThenUtf8) {
  // The length 10 is given because the literal holds NUL bytes, where a plain C string would end.
  const std::string utf16le_page = std::string("\xFF\xFE<\0p\0>\0\x1F\x04", 10);
  const struct {
    const char* name;
    std::string bytes;
    std::optional<std::string> transport;
    std::string expected;
  } cases[] = {
      {"charset only in the reply", "<p>" + k1251, "windows-1251", "<p>" + kUtf8},
      {"reply label with blanks and capitals", "<p>" + k1251, " Windows-1251 ", "<p>" + kUtf8},
      {"the reply wins over a meta", "<meta charset='koi8-r'>" + k1251, "windows-1251",
       "<meta charset='koi8-r'>" + kUtf8},
      {"a mark wins over reply and meta", "\xEF\xBB\xBF<meta charset=koi8-r>" + kUtf8,
       "windows-1251", "<meta charset=koi8-r>" + kUtf8},
      {"UTF-16 by its mark", utf16le_page, "utf-8", "<p>\xD0\x9F"},
      {"meta charset", "<META CHARSET=\"koi8-r\">" + kKoi8, std::nullopt,
       "<META CHARSET=\"koi8-r\">" + kUtf8},
      {"http-equiv meta",
       "<meta content='text/html; charset=windows-1251' http-equiv='Content-Type'>" + k1251,
       std::nullopt,
       "<meta content='text/html; charset=windows-1251' http-equiv='Content-Type'>" + kUtf8},
      {"content without http-equiv declares nothing",
       "<meta content='text/html; charset=windows-1251'>" + kUtf8, std::nullopt,
       "<meta content='text/html; charset=windows-1251'>" + kUtf8},
      {"an unknown reply label is passed over", "<meta charset=windows-1251>" + k1251, "x-bogus",
       "<meta charset=windows-1251>" + kUtf8},
      {"unknown labels everywhere: UTF-8", "<meta charset=x-nonsense>" + kUtf8, "x-bogus",
       "<meta charset=x-nonsense>" + kUtf8},
      {"undeclared stray bytes become U+FFFD",
       "<p>a\xFF"
       "b",
       std::nullopt,
       "<p>a\xEF\xBF\xBD"
       "b"},
      {"a stray byte after eight ASCII bytes", "<p>abcdefgh\xFF", std::nullopt,
       "<p>abcdefgh\xEF\xBF\xBD"},
      {"Latin-1 labels read as windows-1252", "\x93q\x94", "ISO-8859-1",
       "\xE2\x80\x9Cq\xE2\x80\x9D"},
      {"a meta in a comment declares nothing", "<!-- <meta charset=koi8-r> -->" + kUtf8,
       std::nullopt, "<!-- <meta charset=koi8-r> -->" + kUtf8},
      {"a meta past the first 1024 bytes is not seen",
       "<p>" + std::string(1100, 'x') + "<meta charset=koi8-r>" + kUtf8, std::nullopt,
       "<p>" + std::string(1100, 'x') + "<meta charset=koi8-r>" + kUtf8},
      {"a meta naming UTF-16 in ASCII bytes means UTF-8", "<meta charset=utf-16>" + kUtf8,
       std::nullopt, "<meta charset=utf-16>" + kUtf8},
      {"UTF-7 is never read", "+BB8-", "utf-7", "+BB8-"},
  };
  // The case name goes into the failure message so a failing row names itself.
  for (const auto& c : cases) EXPECT_EQ(decoded(c.bytes, c.transport), c.expected) << c.name;
}

// The returned view points at the page's own bytes and storage stays empty: to_utf8 does not copy
// valid UTF-8 that has no mark and no NUL.
TEST(PageCharsetTest, ValidUtf8IsNotCopied) {
  const std::string page = "<p>" + kUtf8;
  std::string storage;
  const std::string_view out = to_utf8(page, choose_charset(page, std::nullopt), storage);
  EXPECT_EQ(out.data(), page.data());
  EXPECT_TRUE(storage.empty());
}

TEST(PageCharsetTest, LabelsAndDeclarations) {
  EXPECT_EQ(charset_for_label("UTF8"), std::optional<std::string>("UTF-8"));
  EXPECT_EQ(charset_for_label("  "), std::nullopt);
  EXPECT_EQ(charset_for_label("x-bogus"), std::nullopt);
  EXPECT_EQ(charset_for_label("us-ascii"), charset_for_label("windows-1252"));
  // An empty charset value declares nothing rather than an empty name.
  EXPECT_EQ(declared_charset("<meta charset=''>"), std::nullopt);
  // A slash between the tag name and the attribute separates them as a blank would.
  EXPECT_EQ(declared_charset("<meta/charset=utf-8>"), charset_for_label("utf-8"));
  // Markup inside another element's attribute value is not a meta element.
  EXPECT_EQ(declared_charset("<p title='<meta charset=koi8-r>'>"), std::nullopt);
  // With the attribute given twice, the first one counts.
  EXPECT_EQ(declared_charset("<meta charset=koi8-r charset=utf-8>"), charset_for_label("koi8-r"));
  EXPECT_EQ(declared_charset("<meta http-equiv=content-type content='charset=\"koi8-r\"'>"),
            charset_for_label("koi8-r"));
}

}  // namespace
}  // namespace audit::page
