/*
 * Checks the text helpers table by table: each case gives an input and the results expected from
 * one or more functions, and a failed EXPECT names its case. The cases fix where the ASCII and
 * Unicode forms part ways, chiefly that U+001C..U+001F count as white space only once some byte is
 * 0x80 or above, and that invalid UTF-8 bytes survive trimming, splitting, lower-casing and round
 * trips.
 */
#include "common/text.h"

#include <gtest/gtest.h>

namespace audit {
namespace {

using Words = std::vector<std::string>;

// The form looks only at bytes: 0x1C leaves a text ASCII, while one stray 0xFF makes it kUnicode
// though it is not valid UTF-8.
TEST(TextForm, AnyByteAbove0x7FMakesUnicode) {
  struct {
    const char* name;
    std::string s;
    TextForm expected;
  } cases[] = {
      {"empty", "", TextForm::kAscii},
      {"plain", "abc \x1c", TextForm::kAscii},
      {"nbsp", "a\u00a0", TextForm::kUnicode},
      {"invalid byte", "a\xff", TextForm::kUnicode},
  };
  for (const auto& c : cases) EXPECT_EQ(text_form(c.s), c.expected) << c.name;
}

TEST(TextTrim, ByForm) {
  struct {
    const char* name;
    std::string in;
    std::string form;   // trim_form
    std::string ascii;  // trim_ascii
  } cases[] = {
      {"ascii blanks", " \t\r\n\v\fab c\n", "ab c", "ab c"},
      {"all space", " \t ", "", ""},
      // U+001C..U+001F are ASCII bytes: white space only in a Unicode text.
      {"1c in ascii text",
       "\x1c"
       "a\x1f",
       "\x1c"
       "a\x1f",
       "\x1c"
       "a\x1f"},
      {"1c in unicode text", "\x1c\u00e9\x1d\x1e\x1f", "\u00e9", "\x1c\u00e9\x1d\x1e\x1f"},
      {"nbsp", "\u00a0x\u00a0", "x", "\u00a0x\u00a0"},
      {"ideographic, nel, line sep", "\u3000\u0085x\u2028\u2029", "x", "\u3000\u0085x\u2028\u2029"},
      {"zero width space is not Zs", "\u200bx", "\u200bx", "\u200bx"},
      {"invalid bytes kept, never space", "\xa0x\xa0", "\xa0x\xa0", "\xa0x\xa0"},
      {"invalid byte beside nbsp", "\u00a0\xff\u00a0", "\xff", "\u00a0\xff\u00a0"},
  };
  // trim_ascii never strips multi-byte white space, nor 0x1C..0x1F, so it differs from trim_form
  // wherever such characters stand at an end of a Unicode text.
  for (const auto& c : cases) {
    EXPECT_EQ(trim_form(c.in), c.form) << c.name;
    EXPECT_EQ(trim_ascii(c.in), c.ascii) << c.name;
  }
}

TEST(TextSplit, ByForm) {
  struct {
    const char* name;
    std::string in;
    Words form;
    Words ascii;
  } cases[] = {
      {"empty", "", {}, {}},
      {"runs collapse", "  a \t b\n", {"a", "b"}, {"a", "b"}},
      {"1c ascii",
       "a\x1c"
       "b",
       {"a\x1c"
        "b"},
       {"a\x1c"
        "b"}},
      {"1c unicode", "a\x1c\u00e9", {"a", "\u00e9"}, {"a\x1c\u00e9"}},
      {"nbsp", "a\u00a0b c", {"a", "b", "c"}, {"a\u00a0b", "c"}},
      {"truncated sequence", "\xe2\x80 x", {"\xe2\x80", "x"}, {"\xe2\x80", "x"}},
  };
  // In "1c unicode" the é makes the text Unicode, so 0x1C splits it under split_form while
  // split_ascii keeps one word.
  for (const auto& c : cases) {
    EXPECT_EQ(split_form(c.in), c.form) << c.name;
    EXPECT_EQ(split_ascii(c.in), c.ascii) << c.name;
  }
}

TEST(TextLower, AsciiAndSimpleUnicode) {
  struct {
    const char* name;
    std::string in;
    std::string ascii;
    std::string form;
  } cases[] = {
      {"ascii", "AbC-Z@[", "abc-z@[", "abc-z@["},
      // Simple mapping: one code point to one (the full mapping gives "i\u0307").
      {"dotted capital I", "\u0130X", "\u0130x", "ix"},
      {"greek and cyrillic", "\u03a3\u0416", "\u03a3\u0416", "\u03c3\u0436"},
      {"invalid byte kept", "A\xc3(B", "a\xc3(b", "a\xc3(b"},
      {"astral", "\U00010400", "\U00010400", "\U00010428"},
  };
  // unicode_simple_lower must match lower_form on every case, ASCII ones included; in "invalid
  // byte kept" 0xC3 has no continuation byte after it, so it stays while A and B are still
  // lowered.
  for (const auto& c : cases) {
    EXPECT_EQ(ascii_lower(c.in), c.ascii) << c.name;
    EXPECT_EQ(lower_form(c.in), c.form) << c.name;
    EXPECT_EQ(unicode_simple_lower(c.in), c.form) << c.name;
  }
}

TEST(TextWords, EverythingButWordCharactersBecomesBlanks) {
  struct {
    const char* name;
    std::string in;
    std::string out;
  } cases[] = {
      {"ascii punctuation", "SEO-tips, $5!", "SEO tips   5 "},
      {"quotes, parentheses, slash", "\"VFS\" carray() a/b", " VFS  carray   a b"},
      {"underscore and digits stay", "snake_case_2", "snake_case_2"},
      {"pilcrow", "Functions\u00b6", "Functions "},
      {"ideographic comma and full stop", "\u30b5\u30fc\u30d3\u30b9\u3001Postfix\u3002",
       "\u30b5\u30fc\u30d3\u30b9 Postfix "},
      {"dash, guillemets, euro, copyright", "a\u2014\u00abb\u00bb\u20ac\u00a9", "a  b   "},
      {"private use and format characters", "MkDocs\uf0c1a\u200bb", "MkDocs a b"},
      {"white space", "caf\u00e9\u00a0cr\u00e8me\x1c\t", "caf\u00e9 cr\u00e8me  "},
      {"combining mark stays", "cafe\u0301", "cafe\u0301"},
      {"invalid byte", "\xc3(\u00a7", "   "},
  };
  // Each non-word code point becomes one blank, not one per byte, and runs are not collapsed: in
  // "invalid byte" the stray 0xC3, "(" and the two-byte U+00A7 give three blanks.
  for (const auto& c : cases) EXPECT_EQ(blank_non_word(c.in), c.out) << c.name;
}

TEST(TextLength, CountsCodePointsAndInvalidBytes) {
  struct {
    const char* name;
    std::string in;
    size_t length;
    std::string prefix2;
  } cases[] = {
      {"empty", "", 0, ""},
      {"ascii", "abc", 3, "ab"},
      {"two byte", "\u00e9\u00e9\u00e9", 3, "\u00e9\u00e9"},
      {"astral", "\U0001F600x", 2, "\U0001F600x"},
      {"lone continuation", "\x80\x80x", 3, "\x80\x80"},
      {"overlong slash", "\xc0\xaf", 2, "\xc0\xaf"},
      {"surrogate bytes", "\xed\xa0\x80", 3, "\xed\xa0"},
      {"truncated at end", "a\xf0\x9f\x98", 4, "a\xf0"},
  };
  // Each byte of an overlong, surrogate or cut-off sequence counts as one character: "a" and three
  // bytes of a four-byte sequence give length 4.
  for (const auto& c : cases) {
    EXPECT_EQ(char_length(c.in), c.length) << c.name;
    EXPECT_EQ(char_prefix(c.in, 2), c.prefix2) << c.name;
  }
}

TEST(TextCodec, RoundTripKeepsInvalidBytes) {
  const std::string s = "a\u00e9\xff\U0001F600\xc0";
  const std::u32string cps = utf8_decode(s);
  ASSERT_EQ(cps.size(), 5u);
  EXPECT_EQ(cps[1], U'\u00e9');
  // The lone 0xC0 at the end is the fifth element; both markers encode back to their bytes, so the
  // text round-trips.
  EXPECT_EQ(cps[2], char32_t{0x800000FF});
  EXPECT_EQ(utf8_encode(cps), s);
}

TEST(TextHelpers, ReplaceAndCompare) {
  EXPECT_EQ(replace_all("a&b&&", "&", "&amp;"), "a&amp;b&amp;&amp;");
  // Matches do not overlap: after the first "aa", scanning resumes at the third "a", which stays.
  EXPECT_EQ(replace_all("aaa", "aa", "b"), "ba");
  // An empty pattern leaves the text unchanged.
  EXPECT_EQ(replace_all("abc", "", "x"), "abc");
  EXPECT_TRUE(iequals("Content-Type", "content-TYPE"));
  EXPECT_FALSE(iequals("\u00c9", "\u00e9"));
  EXPECT_FALSE(iequals("ab", "abc"));
}

}  // namespace
}  // namespace audit
