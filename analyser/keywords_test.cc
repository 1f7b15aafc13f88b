#include "analyser/keywords.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace audit::analyser {
namespace {

TEST(Keywords, RefineTitle) {
  struct {
    const char* title;
    const char* refined;
  } cases[] = {
      {"Fast SEO: Tips!", "fast seo  tips "},
      {"A-B;C<D=E>F?G,H.", "a b c d e f g h "},
      {"ÀB.Ç", "àb ç"},
      {"Built-in Functions\u00b6 \u2014 Python", "built in functions    python"},
      {"None", "none"},
  };
  for (const auto& c : cases) EXPECT_EQ(refine_title(c.title), c.refined) << c.title;
}

TEST(Keywords, TitleWordsInComparedTexts) {
  const std::string nbsp = "\u00A0";
  constexpr auto kUni = WordCut::kUnicode;
  constexpr auto kForm = WordCut::kByForm;
  struct {
    const char* name;
    std::vector<std::string> texts;
    std::string title;
    WordCut cut;
    std::vector<std::string> expected;
  } cases[] = {
      {"two of three", {"seo tips", "TIPS!"}, "Fast SEO Tips", kUni, {"seo", "tips"}},
      // ". ! , : ; ? - < = >" cut the title and the compared texts alike, so
      // a word written the same way on both sides matches.
      {"hyphen in a heading", {"SEO-tips"}, "Fast SEO Tips", kUni, {"seo", "tips"}},
      {"hyphen on both sides", {"SEO-tips"}, "SEO-tips for shops", kUni, {"seo", "tips"}},
      {"dot on both sides", {"Module java.base"}, "java.base (Java SE 17)", kUni, {"java", "base"}},
      {"angle brackets in a heading",
       {"Interface TreeVisitor<R,P>"},
       "TreeVisitor (Java SE 17)",
       kUni,
       {"treevisitor"}},
      {"= on both sides", {"a=b"}, "a=b", kUni, {"a", "b"}},
      {"< in the title", {"a b"}, "a<b", kForm, {"a", "b"}},
      {"> in a bold", {"x>y"}, "y", kForm, {"y"}},
      {"; in title, . in heading", {"tips."}, "Tips; more", kUni, {"tips"}},
      {"repeats count once", {"seo", "seo seo"}, "seo SEO seo", kForm, {"seo"}},
      {"no-break space title", {"seo tips"}, "seo" + nbsp + "tips", kForm, {"seo", "tips"}},
      // Texts with characters outside ASCII are processed like the others.
      {"no-break space bold", {"seo" + nbsp + "tips"}, "seo tips", kForm, {"seo", "tips"}},
      {"accented heading", {"seo", "Café Crème"}, "SEO café", kUni, {"seo", "café"}},
      {"accented capitals", {"ÉTÉ"}, "été", kUni, {"été"}},
      {"marker None", {"None"}, "None", kUni, {"none"}},
      {"marker Empty", {"empty"}, "Empty", kForm, {"empty"}},
      {"keyword lower-cased", {"SEO", "tools"}, "seo", kForm, {"seo"}},
      {"U+001C splits headings", {"seo\x1ctips"}, "seo tips", kUni, {"seo", "tips"}},
      {"U+001C joins bolds", {"seo\x1ctips"}, "seo tips", kForm, {}},
      // A Unicode title stays one after lower-casing to ASCII (U+0130 is i).
      {"U+001C splits a Unicode title", {"seo"}, "\u0130\x1cSEO", kForm, {"seo"}},
      // Punctuation and symbols outside ASCII separate words on both sides.
      {"pilcrow after a heading",
       {"Built-in Functions\u00b6"},
       "Built-in Functions",
       kUni,
       {"built", "in", "functions"}},
      {"pilcrow in a bold", {"seo\u00b6tips"}, "seo tips", kForm, {"seo", "tips"}},
      {"ideographic comma",
       {"\u30b5\u30fc\u30d3\u30b9\u3001Postfix\u3001Apache"},
       "Postfix \u3068 Apache",
       kUni,
       {"postfix", "apache"}},
      {"dash in the title", {"python"}, "Functions\u2014Python", kUni, {"python"}},
      {"no-break space heading", {"seo" + nbsp + "tips"}, "seo tips", kUni, {"seo", "tips"}},
      {"ASCII hyphen beside a pilcrow", {"SEO-tips\u00b6"}, "seo tips", kUni, {"seo", "tips"}},
      {"ASCII punctuation in a Unicode text",
       {"caf\u00e9-cr\u00e8me.menu"},
       "Menu: caf\u00e9",
       kForm,
       {"menu", "caf\u00e9"}},
      {"nothing to compare", {}, "seo tips", kUni, {}},
      {"title without words", {"seo"}, " ?!. ", kUni, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(title_words_in(c.texts, c.title, c.cut), c.expected) << c.name;
}

}  // namespace
}  // namespace audit::analyser
