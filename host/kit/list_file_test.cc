#include "host/kit/list_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "host/kit/messages.h"
#include "tests/support/temp_folder.h"

namespace audit::host {
namespace {

using Lines = std::vector<std::string>;

TEST(ListFileTest, SkipsBlankAndCommentLines) {
  const std::string text = "http://a/\n\n  \t\n# note\nb.test  \r\n  #x\nlast";
  EXPECT_EQ(list_lines(text, false), (Lines{"http://a/", "b.test  ", "last"}));
  EXPECT_EQ(list_lines(text, true), (Lines{"http://a/", "b.test", "last"}));
  // A proxy with a blank after it is the proxy.
  EXPECT_EQ(list_lines(" http://u:p@proxy.test:3128 \n", true),
            (Lines{"http://u:p@proxy.test:3128"}));
  EXPECT_TRUE(list_lines("", true).empty());
  EXPECT_TRUE(list_lines("\r\n\n", false).empty());
}

TEST(ListFileTest, AFileThatCannotBeReadEndsTheCommand) {
  const testing::TempFolder dir("list_file");
  const std::string path = dir / "list";
  std::ofstream(path) << "a\n# b\nc\n";
  EXPECT_EQ(read_list_file(path, true, kExitUsage, "the address file", 100), (Lines{"a", "c"}));
  std::remove(path.c_str());
  const std::string full = path + "_full";
  std::ofstream(full) << std::string(99, 'a') << "\n";
  const std::string over = path + "_over";
  std::ofstream(over) << std::string(100, 'a') << "\n";
  struct {
    const char* name;
    std::string path;
    const char* reason;
  } cases[] = {
      {"missing", path, "No such file or directory"},
      {"a folder", dir.path(), "it is a folder"},
      {"one byte over the bound", over, "larger than 100 bytes"},
      {"a device that never ends", "/dev/zero", "larger than 100 bytes"},
  };
  EXPECT_EQ(read_list_file(full, true, kExitUsage, "the address file", 100).size(), 1u)
      << "exactly the bound is read";
  for (const auto& c : cases) {
    try {
      read_list_file(c.path, true, kExitSettings, "the proxies file", 100);
      ADD_FAILURE() << c.name;
    } catch (const CommandError& e) {
      EXPECT_EQ(e.status(), kExitSettings) << c.name;
      EXPECT_EQ(std::string(e.what()), "cannot read the proxies file " + c.path + ": " + c.reason)
          << c.name;
    }
  }
}

// Line ends as tools write them, each a line of its own for the numbers a
// refusal names.
TEST(ListFileTest, EveryLineEndEndsALine) {
  using namespace std::string_literals;
  EXPECT_EQ(list_entries("a\rb\r\nc\nd\0e\r\rf"s, false),
            (std::vector<ListEntry>{{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}, {"e", 5}, {"f", 7}}));
}

// As editors and tools save them: the entries are read whole, each line end
// and mark where it is, in the address and the proxies file alike; a file in
// a wide form is refused whole, not read as garbled entries. A list with NUL
// line ends (find -print0) has zero bytes too, every other byte one with
// entries of one character, yet no line end of a wide form.
TEST(ListFileTest, ListFilesAsToolsSaveThem) {
  const testing::TempFolder dir("list_file");
  const std::string path = dir / "marked";
  using namespace std::string_literals;
  // "中.test:8080" and a line end, two bytes or four to a character.
  const std::string cjk_le =
      "\x2D\x4E.\0t\0e\0s\0t\0:\0"
      "8\0"
      "0\0"
      "8\0"
      "0\0\n\0"s;
  std::string cjk_be;
  for (size_t i = 0; i < cjk_le.size(); i += 2) cjk_be += cjk_le.substr(i + 1, 1) + cjk_le[i];
  // "a", "bb", ... eleven "k", each ended by NUL, after a longer one.
  std::string every_length = "host.test"s + '\0';
  Lines every_length_entries = {"host.test"};
  for (char c = 'a'; c <= 'k'; ++c) {
    every_length_entries.push_back(std::string(static_cast<size_t>(c - 'a' + 1), c));
    every_length += every_length_entries.back() + '\0';
  }
  struct {
    const char* name;
    std::string bytes;
    Lines entries;
    const char* wide;  // the form a refused file is in; "" when it is read
  } cases[] = {
      {"the empty file", "", {}, ""},
      {"a UTF-8 mark",
       "\xEF\xBB\xBF"
       "a.test:1\nb.test:2\n",
       {"a.test:1", "b.test:2"},
       ""},
      {"a UTF-8 mark before a comment", "\xEF\xBB\xBF# list\r\na.test:1\r\n", {"a.test:1"}, ""},
      {"a UTF-8 mark on a later line (files joined)",
       "a.test:1\n\xEF\xBB\xBF"
       "b.test:2\n\xEF\xBB\xBF# c\n",
       {"a.test:1", "b.test:2"},
       ""},
      {"lone CR line ends", "a.test:1\rb.test:2\r", {"a.test:1", "b.test:2"}, ""},
      {"CR, LF and CR LF mixed",
       "a.test:1\r\nb.test:2\rc.test:3\n",
       {"a.test:1", "b.test:2", "c.test:3"},
       ""},
      {"NUL line ends", "a.test:1\0b.test:2\0"s, {"a.test:1", "b.test:2"}, ""},
      {"a trailing NUL as padding", "a.test:1\n\0\0\0"s, {"a.test:1"}, ""},
      {"NUL line ends, one-character entries", "a\0b\0c\0"s, {"a", "b", "c"}, ""},
      {"NUL line ends, a one-character entry between two",
       "a.test:1\0b\0c.test:3\0"s,
       {"a.test:1", "b", "c.test:3"},
       ""},
      {"NUL line ends, entries of every length", every_length, every_length_entries, ""},
      {"a DOS end-of-file mark", "a.test:1\r\nb.test:2\r\n\x1A", {"a.test:1", "b.test:2"}, ""},
      {"UTF-16, little end first", "\xFF\xFEp\0:\0\n\0"s, {}, "UTF-16"},
      {"UTF-16, big end first", "\xFE\xFF\0p\0:\0\n"s, {}, "UTF-16"},
      {"UTF-16 without a mark", "p\0:\0\n\0"s, {}, "UTF-16"},
      {"UTF-16 without a mark, big end first", "\0p\0:\0\n"s, {}, "UTF-16"},
      {"UTF-16 without a mark, CR LF line ends", "p\0:\0\r\0\n\0q\0\r\0\n\0"s, {}, "UTF-16"},
      {"UTF-16 without a mark, one-character lines", "a\0\n\0b\0\n\0c\0"s, {}, "UTF-16"},
      {"UTF-16 without a mark, a CJK letter first", cjk_le, {}, "UTF-16"},
      {"UTF-16 without a mark, big end first, a CJK letter first", cjk_be, {}, "UTF-16"},
      {"UTF-32, little end first", "\xFF\xFE\0\0p\0\0\0:\0\0\0"s, {}, "UTF-32"},
      {"UTF-32, big end first", "\0\0\xFE\xFF\0\0\0p\0\0\0:"s, {}, "UTF-32"},
      {"UTF-32 without a mark", "p\0\0\0:\0\0\0\n\0\0\0"s, {}, "UTF-32"},
      {"UTF-32 without a mark, big end first", "\0\0\0p\0\0\0:\0\0\0\n"s, {}, "UTF-32"},
  };
  for (const auto& c : cases) {
    std::ofstream(path, std::ios::binary) << c.bytes;
    if (*c.wide == '\0') {
      try {
        EXPECT_EQ(read_list_file(path, true, kExitUsage, "the address file", 100), c.entries)
            << c.name;
        EXPECT_EQ(read_proxies_file(path), c.entries) << c.name;
      } catch (const CommandError& e) {
        ADD_FAILURE() << c.name << ": " << e.what();
      }
      continue;
    }
    for (const auto& [what, status] : {std::pair{"the address file", kExitUsage},
                                       std::pair{"the proxies file", kExitSettings}}) {
      try {
        if (status == kExitUsage) {
          read_list_file(path, true, status, what, 100);
        } else {
          read_proxies_file(path);
        }
        ADD_FAILURE() << c.name << ", " << what;
      } catch (const CommandError& e) {
        EXPECT_EQ(e.status(), status) << c.name;
        EXPECT_EQ(std::string(e.what()), "cannot read " + std::string(what) + " " + path +
                                             ": it is in " + c.wide + "; save it as UTF-8")
            << c.name;
      }
    }
  }
}

// `text` as UTF-16 or UTF-32 without a byte-order mark, low byte first or
// last.
std::string wide(std::u32string_view text, size_t width, bool little) {
  std::string bytes;
  const auto put = [&](char32_t unit) {
    for (size_t k = 0; k < width; ++k) {
      bytes += static_cast<char>(unit >> (8 * (little ? k : width - 1 - k)) & 0xFF);
    }
  };
  for (const char32_t cp : text) {
    if (width == 2 && cp > 0xFFFF) {
      put(0xD800 + ((cp - 0x10000) >> 10));
      put(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      put(cp);
    }
  }
  return bytes;
}

// What a list is refused for, if it is: a wide form even where its
// characters' low bytes read as ASCII or it has no line end, and whatever
// is not text (a program, a compressed file, an image, a control character
// or bytes that are no UTF-8), by its first such line as the entries are
// numbered; and the lists of text still read, with what they hold.
TEST(ListFileTest, AListIsTextOrRefusedWithWhy) {
  using namespace std::string_literals;
  const std::string utf16 = "it is in UTF-16; save it as UTF-8";
  const std::string utf32 = "it is in UTF-32; save it as UTF-8";
  const std::string control = "it is not a text file: line 1 holds a control character";
  struct {
    const char* name;
    std::string bytes;
    std::string refused;  // "" when it is read
    Lines entries = {};
  } cases[] = {
      {"UTF-16, Cyrillic", wide(U"пример.рф\nтест.рф\n", 2, true), utf16},
      {"UTF-16 big end first, Cyrillic", wide(U"пример.рф\nтест.рф\n", 2, false), utf16},
      {"UTF-16, one line without a line end", wide(U"http://a.test/", 2, true), utf16},
      {"UTF-16 big end first, one line without a line end", wide(U"a.test", 2, false), utf16},
      {"UTF-16, Cyrillic without a line end", wide(U"http://тест.рф", 2, true), utf16},
      {"UTF-16, a CJK letter first, no line end", wide(U"中.test:8080", 2, true), utf16},
      {"UTF-16, a letter beyond the first plane", wide(U"𝒶.test\n", 2, true), utf16},
      {"UTF-32, Cyrillic", wide(U"пример.рф\n", 4, true), utf32},
      {"UTF-32 big end first, Cyrillic", wide(U"пример.рф\n", 4, false), utf32},
      {"UTF-32, one line without a line end", wide(U"http://a.test/", 4, true), utf32},
      {"an ELF header",
       "\x7F"
       "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0>\0\x01\0\0\0"s,
       control},
      {"gzip magic", "\x1F\x8B\x08\0\0\0\0\0\0\x03\xCB\x48\xCD\xC9\xC9\x07\0"s, control},
      {"PNG magic", "\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\0\x01"s,
       "it is not a text file: line 1 holds bytes that are not UTF-8"},
      {"an escape on the fourth line, after CR LF, CR and NUL",
       "a.test\r\nb.test\rc.test\0d\x1B[0m.test\n"s,
       "it is not a text file: line 4 holds a control character"},
      {"a C1 control",
       "a.test\n\xC2\x85"
       "b.test\n",
       "it is not a text file: line 2 holds a control character"},
      {"a control character in a comment", "# \x01\na.test\n", control},
      {"Latin-1", "a.test\nb.test\ncaf\xE9.test\n",
       "it is not a text file: line 3 holds bytes that are not UTF-8"},
      {"Latin-1 in an entry after a comment in Latin-1", "# f\xFCr\ncaf\xE9.test\n",
       "it is not a text file: line 2 holds bytes that are not UTF-8"},
      {"NUL line ends, a name in Latin-1", "./a.html\0./caf\xE9.html\0./b.html\0"s,
       "it is not a text file: line 2 holds bytes that are not UTF-8"},
      {"a Ctrl-Z inside an entry", "a.test\nb\x1A.test\n",
       "it is not a text file: line 2 holds a control character"},
      {"a Ctrl-Z with entries after it", "a.test\r\n\x1A\r\nb.test\r\n",
       "it is not a text file: line 2 holds a control character"},
      {"UTF-16, Latin-1 letters", wide(U"caf\u00E9.test\nb.test\n", 2, true), utf16},
      {"UTF-16, Hangul and a full stop", wide(U"한국.테스트\n", 2, true), utf16},
      {"UTF-32, CJK and a full stop", wide(U"中国.中国\n", 4, true), utf32},
      {"UTF-16 ended by a Ctrl-Z", wide(U"a.test\r\n", 2, true) + "\x1A", utf16},
      {"an overlong form", "\xC0\xAF.test\n",
       "it is not a text file: line 1 holds bytes that are not UTF-8"},
      {"a character cut at the end", "a.test\n\xD1",
       "it is not a text file: line 2 holds bytes that are not UTF-8"},
      {"UTF-8, Cyrillic", "http://пример.рф/\n\tтест.рф \n", "", {"http://пример.рф/", "тест.рф"}},
      {"NUL line ends, Cyrillic", "пример.рф\0a\0тест.рф\0"s, "", {"пример.рф", "a", "тест.рф"}},
      {"NUL line ends, one letter or digit each",
       "a\0"
       "7\0z\0"s,
       "",
       {"a", "7", "z"}},
      {"NUL line ends, an empty entry and a comment of one byte",
       "ab.test\0\0#\0b.test\0"s,
       "",
       {"ab.test", "b.test"}},
      {"NUL line ends, zeros padding the end", "a.test\0\0\0\0"s, "", {"a.test"}},
      {"a comment in Latin-1, after a mark and blanks",
       "\xEF\xBB\xBF# Kunden f\xFCr M\xE4rz\r\na.test\r\n \t# \xA0\xFF\r\n",
       "",
       {"a.test"}},
      {"a Ctrl-Z after the last line end", "a.test\r\nb.test\r\n\x1A", "", {"a.test", "b.test"}},
      {"Ctrl-Z padding right after the last entry",
       "a.test\r\nb.test\x1A\x1A\x1A",
       "",
       {"a.test", "b.test"}},
      {"marks, CR, CR LF and LF",
       "\xEF\xBB\xBF"
       "a.test\r\xEF\xBB\xBF"
       "b.test\r\nc.test\n",
       "",
       {"a.test", "b.test", "c.test"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(list_text_refusal(c.bytes), c.refused) << c.name;
    if (c.refused.empty()) {
      EXPECT_EQ(list_lines(c.bytes, true), c.entries) << c.name;
    }
  }
}

// A line that is not a proxy address is refused when the file is read, by
// its number: the text may hold a password.
TEST(ListFileTest, AProxiesFileHoldsOnlyProxyAddresses) {
  const testing::TempFolder dir("list_file");
  const std::string path = dir / "proxies";
  std::ofstream(path) << "# proxies\n"
                         "http://u:p@proxy.test:3128\n"
                         "\n"
                         "  proxy.test:8080  \r\n"
                         "socks5h://proxy.test\n"
                         "HTTPS://[::1]:443/\n";
  EXPECT_EQ(read_proxies_file(path), (Lines{"http://u:p@proxy.test:3128", "proxy.test:8080",
                                            "socks5h://proxy.test", "HTTPS://[::1]:443/"}));
  struct {
    const char* name;
    std::string line;
    const char* reason;
  } cases[] = {
      {"words", "s3cret is not a proxy", "malformed proxy address"},
      {"a page address", "http://s3cret.test/page.html", "with a path, query or fragment"},
      {"a query", "http://proxy.test:3128?s3cret", "with a path, query or fragment"},
      {"a scheme with no proxy", "ftp://u:s3cret@proxy.test", "with a scheme other than http"},
      {"no host", "http://u:s3cret@:3128", "host"},
      {"port 0", "http://u:s3cret@proxy.test:0", "ort"},
      {"a port out of range", "proxy.test:s3cret", "malformed proxy address"},
  };
  for (const auto& c : cases) {
    std::ofstream(path) << "proxy.test:3128\n\n# next\n" << c.line << "\n";
    try {
      read_proxies_file(path);
      ADD_FAILURE() << c.name;
    } catch (const CommandError& e) {
      const std::string message = e.what();
      EXPECT_EQ(e.status(), kExitSettings) << c.name;
      EXPECT_EQ(message.rfind("the proxies file " + path + ", line 4, is not a proxy address: ", 0),
                0u)
          << c.name << ": " << message;
      EXPECT_NE(message.find(c.reason), std::string::npos) << c.name << ": " << message;
      EXPECT_EQ(message.find("s3cret"), std::string::npos) << c.name << ": " << message;
    }
  }
}

}  // namespace
}  // namespace audit::host
