/*
 * Table tests for the title keyword functions. Each row goes to refine_title or title_words_in,
 * and its result is compared with the expected value. The row's title or name is streamed after
 * the check, so a failing row names itself. The first table checks the cut itself, blanks
 * included; the second checks which title words survive, lower-cased, once each, in title order.
 */
#include "analyser/keywords.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace audit::analyser {
namespace {

// Expected strings keep every blank the cut leaves: "Fast SEO: Tips!" gives "fast seo  tips "
// because ":" and "!" each become one blank and the blank already before "Tips" stays.
TEST(Keywords, RefineTitle) {
  struct {
    const char* title;
    // The exact refined string, so any change in how many blanks a character turns into breaks the
    // row.
    const char* refined;
  } cases[] = {
      {"Fast SEO: Tips!", "fast seo  tips "},
      {"A-B;C<D=E>F?G,H.", "a b c d e f g h "},
      {"ÀB.Ç", "àb ç"},
      {"Built-in Functions\u00b6 \u2014 Python", "built in functions    python"},
      {"None", "none"},
      {"The SQLite OS Interface or \"VFS\"", "the sqlite os interface or  vfs "},
      {"snake_case carray() a/b", "snake_case carray   a b"},
  };
  // EXPECT rather than ASSERT lets the loop go on after a failing row, so one run reports every
  // row that fails.
  for (const auto& c : cases) EXPECT_EQ(refine_title(c.title), c.refined) << c.title;
}

TEST(Keywords, TitleWordsInComparedTexts) {
  // Built as a std::string because the rows that use it join it with "+", which two string
  // literals cannot do.
  const std::string nbsp = "\u00A0";
  struct {
    const char* name;
    // The headings, keywords or bold texts; an empty list matches no title word (row "nothing to
    // compare").
    std::vector<std::string> texts;
    std::string title;
    // Each distinct title word once, in title order and lower-cased: "seo SEO seo" against "seo"
    // gives just "seo".
    std::vector<std::string> expected;
  } cases[] = {
      {"two of three", {"seo tips", "TIPS!"}, "Fast SEO Tips", {"seo", "tips"}},
      // Every character but letters, digits, marks and "_" cuts the title
      // and the compared texts alike, so a word written the same way on
      // both sides matches.
      {"hyphen in a heading", {"SEO-tips"}, "Fast SEO Tips", {"seo", "tips"}},
      {"hyphen on both sides", {"SEO-tips"}, "SEO-tips for shops", {"seo", "tips"}},
      {"dot on both sides", {"Module java.base"}, "java.base (Java SE 17)", {"java", "base"}},
      {"angle brackets in a heading",
       {"Interface TreeVisitor<R,P>"},
       "TreeVisitor (Java SE 17)",
       {"treevisitor"}},
      {"= on both sides", {"a=b"}, "a=b", {"a", "b"}},
      {"< in the title", {"a b"}, "a<b", {"a", "b"}},
      {"> in a bold", {"x>y"}, "y", {"y"}},
      {"; in title, . in heading", {"tips."}, "Tips; more", {"tips"}},
      {"quotes in the title",
       {"Specifying Which VFS To Use"},
       "The SQLite OS Interface or \"VFS\"",
       {"vfs"}},
      {"parentheses and slash", {"The carray() function", "docs/sqlite"}, "carray sqlite",
       {"carray", "sqlite"}},
      {"private-use icon after a heading", {"MkDocs\uf0c1"}, "MkDocs", {"mkdocs"}},
      {"zero-width space between words", {"seo\u200btips"}, "tips", {"tips"}},
      {"underscore stays in a word", {"snake_case"}, "snake case snake_case", {"snake_case"}},
      {"combining mark stays in a word", {"cafe\u0301"}, "Cafe\u0301 cafe", {"cafe\u0301"}},
      {"digits are words", {"Java SE 17"}, "JDK 17", {"17"}},
      {"repeats count once", {"seo", "seo seo"}, "seo SEO seo", {"seo"}},
      {"no-break space title", {"seo tips"}, "seo" + nbsp + "tips", {"seo", "tips"}},
      {"no-break space bold", {"seo" + nbsp + "tips"}, "seo tips", {"seo", "tips"}},
      {"accented heading", {"seo", "Caf\u00e9 Cr\u00e8me"}, "SEO caf\u00e9",
       {"seo", "caf\u00e9"}},
      {"accented capitals", {"\u00c9T\u00c9"}, "\u00e9t\u00e9", {"\u00e9t\u00e9"}},
      {"marker None", {"None"}, "None", {"none"}},
      {"marker Empty", {"empty"}, "Empty", {"empty"}},
      {"keyword lower-cased", {"SEO", "tools"}, "seo", {"seo"}},
      {"U+001C splits", {"seo\x1ctips"}, "seo tips", {"seo", "tips"}},
      // A Unicode title stays one after lower-casing to ASCII (U+0130 is i).
      {"U+001C splits a Unicode title", {"seo"}, "\u0130\x1cSEO", {"seo"}},
      {"pilcrow after a heading",
       {"Built-in Functions\u00b6"},
       "Built-in Functions",
       {"built", "in", "functions"}},
      {"ideographic comma",
       {"\u30b5\u30fc\u30d3\u30b9\u3001Postfix\u3001Apache"},
       "Postfix \u3068 Apache",
       {"postfix", "apache"}},
      {"dash in the title", {"python"}, "Functions\u2014Python", {"python"}},
      {"ASCII punctuation in a Unicode text",
       {"caf\u00e9-cr\u00e8me.menu"},
       "Menu: caf\u00e9",
       {"menu", "caf\u00e9"}},
      {"nothing to compare", {}, "seo tips", {}},
      {"title without words", {"seo"}, " ?!. ", {}},
  };
  // Rows are labelled by name rather than title, since several rows share a title such as "Fast
  // SEO Tips".
  for (const auto& c : cases) EXPECT_EQ(title_words_in(c.texts, c.title), c.expected) << c.name;
}

}  // namespace
}  // namespace audit::analyser
