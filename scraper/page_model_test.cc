#include "scraper/page_model.h"

#include <gtest/gtest.h>
#include <libxml/xmlerror.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <new>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "scraper/cleaner.h"
#include "scraper/page_queries.h"
#include "scraper/scraper_test_util.h"
#include "scraper/tree_arena.h"

namespace audit::page {
namespace {

TEST(PageModelTest, TextsWithoutRootElementAreFailedParses) {
  ensure_xml_init();
  const struct {
    const char* name;
    std::string text;
  } cases[] = {{"empty", ""}, {"blanks", " \n\t "}, {"comment", "<!-- only -->"}};
  for (const auto& c : cases) EXPECT_EQ(parse_html(c.text), nullptr) << c.name;
  EXPECT_NE(parse_html("plain words"), nullptr);
}

TEST(PageModelTest, BrokenMarkupWritesNothingToStderr) {
  ::testing::internal::CaptureStderr();
  Doc doc = parse_html("<html><body><p><b>x</p></i><div <<< &bogus; <table></td>");
  // Bytes the declared encoding cannot convert.
  parse_html("<html><head><meta charset='euc-jp'></head><body>\x8e\xff\x89\x61 x</body></html>");
  parse_html(std::string("\xff\xfe<\0h\0\0\xd8\0\0", 10));
  EXPECT_THROW(parse_xml("<?xml version='1.0' encoding='shift_jis'?><r>\x81\xff</r>"),
               std::runtime_error);
  EXPECT_THROW(parse_xml("<a><b></a>"), std::runtime_error);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_NE(doc, nullptr);
}

// Every node's kind, name, text and the queried attributes, nested as in
// the tree.
std::string shape(const xmlNode* node) {
  std::string out;
  for (; node != nullptr; node = node->next) {
    out += std::to_string(node->type) + ":" +
           (node->name ? reinterpret_cast<const char*>(node->name) : "") + (node->ns ? "#ns" : "");
    if (node->type == XML_DTD_NODE) continue;  // another struct past its name
    if (node->content != nullptr) {
      out += "[" + std::string(reinterpret_cast<const char*>(node->content)) + "]";
    }
    if (node->type == XML_ELEMENT_NODE) {
      for (const xmlAttr* a = node->properties; a != nullptr; a = a->next) {
        const std::string name = reinterpret_cast<const char*>(a->name);
        if (std::find(kQueriedAttributes.begin(), kQueriedAttributes.end(), name) ==
            kQueriedAttributes.end()) {
          continue;
        }
        out += " @" + name + "=" + shape(a->children);
      }
    }
    out += "{" + shape(node->children) + "}";
  }
  return out;
}

// The names of all attributes in the tree.
std::vector<std::string> attribute_names(const xmlNode* node) {
  std::vector<std::string> names;
  for (; node != nullptr; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    for (const xmlAttr* a = node->properties; a != nullptr; a = a->next) {
      names.emplace_back(reinterpret_cast<const char*>(a->name));
    }
    for (std::string& name : attribute_names(node->children)) names.push_back(std::move(name));
  }
  return names;
}

// parse_html gives libxml2's own tree of the UTF-8 page, but for the
// attributes no query reads, and names the encoding to libxml2 only when the
// first bytes could make it guess another (else the page is not copied
// through libxml2's converter).
TEST(PageModelTest, TheTreeIsLibxml2sWithTheQueriedAttributesOnly) {
  ensure_xml_init();
  const struct {
    const char* name;
    std::string page;
    bool named;
  } cases[] = {
      {"attributes of every kind",
       "<html xmlns='http://www.w3.org/1999/xhtml' lang=en><body class=b id=top>"
       "<p class=x style='color:red'>a <b>b</b></p><a class=r href=/x title=t rel=next>y</a>"
       "<img src=i.png alt='' width=3><meta name=n content=c data-x=1></body></html>",
       false},
      {"UTF-8 text and attribute",
       "<p title='\xc3\xbc'>na\xc3\xafve \xe2\x80\x93 \xf0\x9f\x98\x80</p>", false},
      {"XML declaration", "<?xml version='1.0'?><html><body>x</body></html>", false},
      {"a meta naming Latin-1", "<meta charset='iso-8859-1'><p>\xc3\xa9</p>", false},
      {"short", "ab", false},
      {"NUL among the first bytes", std::string("<b>\0x</b><p class=c>y</p>", 25), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_label(c.page) != nullptr, c.named) << c.name;
    const Doc whole = testing::libxml2_parse(c.page);
    const Doc parsed = parse_html(c.page);
    ASSERT_NE(whole, nullptr) << c.name;
    ASSERT_NE(parsed, nullptr) << c.name;
    EXPECT_EQ(shape(parsed->children), shape(whole->children)) << c.name;
    for (const std::string& name : attribute_names(parsed->children)) {
      EXPECT_NE(std::find(kQueriedAttributes.begin(), kQueriedAttributes.end(), name),
                kQueriedAttributes.end())
          << c.name << ": " << name;
    }
  }
}

// The entries' texts of a query, joined by "|".
std::string entry_texts(const PageQuery& query, const Index& index) {
  std::string joined;
  for (const std::string& text : joined_texts(query.select(index), SIZE_MAX)) {
    joined += (joined.empty() ? "" : "|") + text;
  }
  return joined;
}

// The texts of the h1, h2 and h3 entries, each level's joined by "|".
std::vector<std::string> heading_texts(const xmlDoc* doc) {
  const Index index(doc);
  std::vector<std::string> levels;
  for (int level = 0; level < 3; ++level) {
    levels.push_back(entry_texts(queries::kHeadings[level], index));
  }
  return levels;
}

// A heading ends where a browser's tree building ends it: at an end tag of
// any level, which libxml2 drops as stray (the heading ran on to the end of
// its parent) or, past a div or a table's row, as one it does not close
// there (the heading ran on to the end of the page); and at a heading's
// start tag right inside it, which libxml2 nests in it.
TEST(PageModelTest, HeadingsEndWhereABrowserEndsThem) {
  using Levels = std::vector<std::string>;
  const struct {
    const char* name;
    const char* page;
    Levels headings;  // h1, h2, h3
    const char* text;
  } cases[] = {
      {"h2 closed by </h1>",
       "<h2>Documentation</h1><p>after</p>",
       {"", "Documentation", ""},
       "Documentation after"},
      {"what is open inside goes with it",
       "<h3>a<div>b<em>c</h1>d</em>e</div>f",
       {"", "", "a bc"},
       "a bc def"},
      {"the innermost heading", "<h1>a<em><h3>b</h2>c</em></h1>", {"a b c", "", "b"}, "a b c"},
      {"not past a template", "<h1>a<template>b</h2>c</template>d</h1>", {"ad", "", ""}, "ad"},
      {"not past a table cell", "<h1>a<td>b</h2>c</td>d</h1>", {"a bc d", "", ""}, "a bc d"},
      {"no heading open", "<p>a</h1>b</p>", {"", "", ""}, "ab"},
      {"the same level as before", "<h2>a</h2>b<h3>c</h3>", {"", "a", "c"}, "a b c"},
      {"its own end tag past a block",
       "<h2><div>Docs</h2><p>Following</p><p>More</p>",
       {"", "Docs", ""},
       "Docs Following More"},
      {"its own end tag past a block and inline elements",
       "<h2><div><b>Docs</h2>x",
       {"", "Docs", ""},
       "Docs x"},
      {"its own end tag, not past a table cell",
       "<h3><div><table><tr><td>a</h3>b</td></tr></table></div>c</h3>",
       {"", "", "ab c"},
       "ab c"},
      {"its own end tag past inline elements", "<h2><b>Docs</h2>x", {"", "Docs", ""}, "Docs x"},
      {"a heading's start tag ends the heading open",
       "<h1>Docs<h2>Sub</h2>after",
       {"Docs", "Sub", ""},
       "Docs Sub after"},
      {"down the levels and the same level",
       "<h1>A<h2>B<h3>C</h3>D</h2>E</h1><h3>c<h3>d</h3>e</h3>",
       {"A", "B", "C|c|d"},
       "A B C DE c d e"},
      {"a heading's start tag with a stray \"<\" among its attributes",
       "<h1>Docs<h2 <p>Sub</h2>after",
       {"Docs", "Sub", ""},
       "Docs Sub after"},
      {"not with another element open between",
       "<h1><b>Docs<h2>Sub</h2>x</b></h1>",
       {"Docs Sub x", "Sub", ""},
       "Docs Sub x"},
  };
  for (const auto& c : cases) {
    for (const TreeElements elements : {TreeElements::kAll, TreeElements::kCrawl}) {
      const Doc doc = parse_html(c.page, std::nullopt, elements);
      ASSERT_NE(doc, nullptr) << c.name;
      EXPECT_EQ(heading_texts(doc.get()), c.headings) << c.name;
      EXPECT_EQ(clean_text(doc.get()), c.text) << c.name;
    }
  }
}

// The texts of the h1, h2 and h3 entries and of the b elements.
std::vector<std::string> heading_and_b_texts(const xmlDoc* doc) {
  std::vector<std::string> texts = heading_texts(doc);
  texts.push_back(entry_texts(queries::kBs, Index(doc)));
  return texts;
}

// A heading or a b element keeps the blocks a browser keeps inside it: a
// paragraph, a list item, a table, a form (libxml2 ends the heading at their
// start tags, a b element at a paragraph's or a center's). Each page reads
// as its twin, which a reader cannot tell from it.
TEST(PageModelTest, BlocksStayInsideAHeadingOrBoldText) {
  using Texts = std::vector<std::string>;
  const std::string blanks(300, ' ');
  const std::string long_end_tags =
      "<h1>Python</h1" + blanks + "><p>Guide</p><b>Bold</b" + blanks + "><p>after</p>";
  const struct {
    const char* name;
    const char* page;
    const char* twin;
    Texts texts;  // h1, h2, h3, b
    const char* text;
  } cases[] = {
      {"paragraphs in an h1",
       "<h1><p>Python</p><p>Guide</p></h1>after",
       "<h1>Python Guide</h1>after",
       {"Python Guide", "", "", ""},
       "Python Guide after"},
      {"list items in an h2",
       "<h2><li>Python</li><li>Guide</li></h2>after",
       "<h2>Python Guide</h2>after",
       {"", "Python Guide", "", ""},
       "Python Guide after"},
      {"a list in an h2",
       "<h2><ul><li>Python</li><li>Guide</li></ul></h2>after",
       "<h2>Python Guide</h2>after",
       {"", "Python Guide", "", ""},
       "Python Guide after"},
      {"a table in an h3",
       "<h3><table><tr><td>Python</td><td>Guide</td></tr></table></h3>after",
       "<h3>Python Guide</h3>after",
       {"", "", "Python Guide", ""},
       "Python Guide after"},
      {"a form and a fieldset in an h1",
       "<h1><form><input>Python</form><fieldset>Guide</fieldset></h1>after",
       "<h1>Python Guide</h1>after",
       {"Python Guide", "", "", ""},
       "Python Guide after"},
      {"an open paragraph, the heading's end tag ending both",
       "<h1>Python<p>Guide</h1>after",
       "<h1>Python Guide</h1>after",
       {"Python Guide", "", "", ""},
       "Python Guide after"},
      {"paragraphs in a b element",
       "<b><p>Python</p><center>Guide</center></b> after",
       "<b>Python Guide</b> after",
       {"", "", "", "Python Guide"},
       "Python Guide after"},
      {"a heading in a b element holding a paragraph",
       "<b><h1><p>Python</p>Guide</h1></b>after",
       "<b><h1>Python Guide</h1></b>after",
       {"Python Guide", "", "", "Python Guide"},
       "Python Guide after"},
      {"a heading's start tag in a paragraph in a heading",
       "<h1><p>Python<h2>Guide</h2>after",
       "<h1>Python</h1><h2>Guide</h2>after",
       {"Python", "Guide", "", ""},
       "Python Guide after"},
      {"an inline element in a heading holding a paragraph",
       "<h2><span><p>Python</p>Guide</span></h2>after",
       "<h2>Python Guide</h2>after",
       {"", "Python Guide", "", ""},
       "Python Guide after"},
      {"a paragraph right after an element's end tag in a heading",
       "<h1><b>Python</b><p>Guide</p></h1>after",
       "<h1><b>Python</b> Guide</h1>after",
       {"Python Guide", "", "", "Python"},
       "Python Guide after"},
      {"a comment holding an end tag before a paragraph",
       "<h1>Python<!--</h1>--><p>Guide</p></h1>after",
       "<h1>Python Guide</h1>after",
       {"Python Guide", "", "", ""},
       "Python Guide after"},
      {"a paragraph after a heading's end tag of another level in a b element",
       "<b><h2>Python</h1><p>Guide</p></b>after",
       "<b><h2>Python</h2><p>Guide</p></b>after",
       {"", "Python", "", "Python Guide"},
       "Python Guide after"},
      {"end tags of many blanks before a paragraph",
       long_end_tags.c_str(),
       "<h1>Python</h1><p>Guide</p><b>Bold</b><p>after</p>",
       {"Python", "", "", "Bold"},
       "Python Guide Bold after"},
      {"a paragraph after a second body whose attribute holds an end tag",
       "<h1>Python<body title=\"</x>\"><p>Guide</p></h1><b>Bold<body title=\"</b>\"><p>x</p></b>",
       "<h1>Python Guide</h1><b>Bold x</b>",
       {"Python Guide", "", "", "Bold x"},
       "Python Guide Bold x"},
      {"a paragraph after a dropped </head>",
       "<body><body><body><h1>Python</head><p>Guide</p></h1><b>Bold</head><p>x</p></b>",
       "<h1>Python Guide</h1><b>Bold x</b>",
       {"Python Guide", "", "", "Bold x"},
       "Python Guide Bold x"},
      {"a paragraph after a misplaced document type holding an end tag",
       "<h1>Python<!DOCTYPE html PUBLIC \"</x>\"><p>Guide</p></h1>after",
       "<h1>Python Guide</h1>after",
       {"Python Guide", "", "", ""},
       "Python Guide after"},
      {"end tags holding end tags among their attributes",
       "<h1>Python</h1 class=\"</b>\"><p>Guide</p><b>Bold</b </h1><p>after</p>",
       "<h1>Python</h1>\"><p>Guide</p><b>Bold</b><p>after</p>",
       {"Python", "", "", "Bold"},
       "Python \"> Guide Bold after"},
  };
  for (const auto& c : cases) {
    for (const TreeElements elements : {TreeElements::kAll, TreeElements::kCrawl}) {
      for (const char* page : {c.page, c.twin}) {
        const Doc doc = parse_html(page, std::nullopt, elements);
        ASSERT_NE(doc, nullptr) << c.name;
        Texts want = c.texts;
        // The crawl's tree holds no b elements.
        if (elements == TreeElements::kCrawl) want.back().clear();
        EXPECT_EQ(heading_and_b_texts(doc.get()), want) << c.name << ": " << page;
        EXPECT_EQ(clean_text(doc.get()), c.text) << c.name << ": " << page;
      }
    }
  }
}

// A page of `count` distinct attributes and a name on one element.
std::string attributes_page(size_t count) {
  std::string page = "<html><body><meta";
  for (size_t i = 0; i < count; ++i) page += " a" + std::to_string(i) + "=1";
  return page + " name=last><p>after</p></body></html>";
}

// libxml2 checks each attribute of an element against all earlier ones: an
// element of many took time in the square of their number (40,000 held the
// parse for many seconds). Up to the limit a page parses; past it the page
// is refused, at once however many attributes follow.
TEST(PageModelTest, AnElementOfTooManyAttributesIsRefusedAtOnce) {
  ensure_xml_init();
  const struct {
    const char* name;
    size_t attributes;  // besides the name
    bool refused;
  } cases[] = {
      {"at the limit", kMaxAttributes - 1, false},
      {"one past it", kMaxAttributes, true},
      {"a page of them", 40000, true},
  };
  for (const auto& c : cases) {
    const std::string page = attributes_page(c.attributes);
    for (const TreeElements elements : {TreeElements::kAll, TreeElements::kCrawl}) {
      const auto start = std::chrono::steady_clock::now();
      if (c.refused) {
        EXPECT_THROW(parse_html(page, std::nullopt, elements), std::runtime_error) << c.name;
      } else {
        const Doc doc = parse_html(page, std::nullopt, elements);
        EXPECT_EQ(select_strings(doc.get(), "//meta/@name"), std::vector<std::string>{"last"})
            << c.name;
      }
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.name;
    }
  }
}

// A legacy guestbook entry: it leaves <font> and <center> open and carries
// two end tags that close nothing.
std::string guestbook(int entries) {
  std::string page = "<html><body>";
  for (int i = 0; i < entries; ++i) {
    page += "<font face=\"Verdana\" size=\"2\"><center><b>user" + std::to_string(i) +
            "</b> wrote:</b><br>text</span>";
  }
  return page;
}

// An end tag that closes no open element makes libxml2 look through every
// open one: deep nesting and many such tags took time in their product
// (20,000 of each held a parse for seconds). A page that asks too much of
// it is refused, at once and naming the bound; real legacy pages of
// unclosed elements and stray end tags are not, nor is a heading's end tag
// that closes many open elements.
TEST(PageModelTest, StrayEndTagsUnderDeepNestingAreRefusedAtOnce) {
  ensure_xml_init();
  const auto page = [](const char* open, int depth, const char* end, int ends) {
    std::string text = "<html><body>";
    for (int i = 0; i < depth; ++i) text += open;
    for (int i = 0; i < ends; ++i) text += std::string("text ") + end;
    return text;
  };
  const struct {
    const char* name;
    std::string page;
    bool refused;
  } cases[] = {
      {"400 open fonts, 2,000 stray </p>", page("<font size=2>", 400, "</p>", 2000), false},
      {"a guestbook of 3,000 entries", guestbook(3000), false},
      {"a guestbook of 10,000 entries", guestbook(10000), false},
      {"20,000 open <b>, 20,000 stray </x>", page("<b>", 20000, "</x>", 20000), true},
      {"20,000 open <b>, 20,000 <body>", page("<b>", 20000, "<body>", 20000), true},
      // libxml2 raises an error for each element it closes on its way down
      // to the heading, and the parse looked through them all at each.
      {"a heading's end tag under 128,000 open <b>",
       page("<b>", 128000, "</h1>", 1).insert(12, "<h1>Top"), false},
  };
  for (const auto& c : cases) {
    for (const TreeElements elements : {TreeElements::kAll, TreeElements::kCrawl}) {
      const auto start = std::chrono::steady_clock::now();
      if (c.refused) {
        try {
          parse_html(c.page, std::nullopt, elements);
          ADD_FAILURE() << c.name << ": not refused";
        } catch (const ParseRefused& e) {
          EXPECT_NE(std::string(e.what()).find(" open elements (16 per byte of the page and " +
                                               std::to_string(kStrayEndTagLooksFree) + " more)"),
                    std::string::npos)
              << c.name << ": " << e.what();
        }
      } else {
        EXPECT_NE(parse_html(c.page, std::nullopt, elements), nullptr) << c.name;
      }
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << c.name;
    }
  }
}

// A crawl's tree is bounded by the bytes libxml2 takes for it as it parses
// (the arena's, or the thread's heap bytes without one): nodes, texts and
// libxml2's own error records alike. Comments and processing instructions
// make no node in it; an error record per element an end tag closes takes
// no lasting room. Past the bound the page is refused, naming it. The whole
// tree, which only the page audit makes, is not bounded so; nor are the
// blocks the crawl's tree keeps inside a heading to part its words, which
// the whole tree holds too (`parted`: the crawl's tree takes no more than
// the whole tree).
TEST(PageModelTest, ACrawlTreeIsBoundedByItsBytes) {
  ensure_xml_init();
  const auto page = [](const std::string& piece, int count, const std::string& tail = "") {
    std::string text = "<html><body>";
    for (int i = 0; i < count; ++i) text += piece;
    return text + tail;
  };
  const struct {
    const char* name;
    std::string page;
    bool refused;
    bool parted = false;
  } cases[] = {
      {"100,000 unclosed <h1>", page("<h1>x", 100000), true},
      {"100,000 unclosed <i> closed by </body>", page("<i a=1>", 100000, "</body>"), false},
      {"100,000 processing instructions", page("<?a?>", 100000), false},
      {"100,000 comments", page("<!--a-->", 100000), false},
      {"100,000 repeated attributes", "<html><body><p" + page(" a=1", 100000) + ">x", false},
      {"50,000 headings of a few words", page("<h2>A heading</h2><p>text</p>", 50000), false},
      {"20,000 unclosed <h1> on a page of text", page("<h1>x", 20000) + std::string(200000, 't'),
       false},
      // The edges of dropped blocks add no nodes in an element of another
      // itemtype than the breadcrumb's (schema.org wraps whole pages).
      {"200,000 short paragraphs in a microdata wrapper",
       page("<p>1", 200000).insert(12, "<div itemtype='http://schema.org/Product'>"), false},
      {"200,000 short paragraphs in an open <h1>", page("<p>1", 200000).insert(12, "<h1>"), false,
       true},
  };
  for (const bool arena : {true, false}) {
    for (const auto& c : cases) {
      const std::string name = std::string(c.name) + (arena ? " in an arena" : " on the heap");
      TreeArena tree_arena;
      std::optional<TreeArena::Scope> scope;
      if (arena) scope.emplace(tree_arena);
      int64_t whole = 0;
      if (c.parted) {
        const int64_t before = TreeArena::bytes_on_thread();
        const Doc doc = parse_html(c.page, std::nullopt, TreeElements::kAll);
        whole = TreeArena::bytes_on_thread() - before;
      }
      const int64_t before = TreeArena::bytes_on_thread();
      int64_t taken = 0;
      try {
        Doc doc = parse_html(c.page, std::nullopt, TreeElements::kCrawl);
        taken = TreeArena::bytes_on_thread() - before;
        EXPECT_FALSE(c.refused) << name;
        EXPECT_NE(doc, nullptr) << name;
      } catch (const ParseRefused& e) {
        EXPECT_TRUE(c.refused) << name << ": " << e.what();
        EXPECT_NE(std::string(e.what()).find("(32 per byte of the page and 1048576 more)"),
                  std::string::npos)
            << name << ": " << e.what();
      }
      EXPECT_LE(taken, c.parted ? whole : static_cast<int64_t>(crawl_tree_budget(c.page.size())))
          << name;
    }
  }
  for (const auto& c : cases) {
    EXPECT_NE(parse_html(c.page, std::nullopt, TreeElements::kAll), nullptr) << c.name;
  }
}

// The stop is checked as the parse goes (also within one long tag), and
// ends it: the parse fails.
TEST(PageModelTest, TheStopEndsTheParse) {
  ensure_xml_init();
  const std::string long_text =
      "<html><body><p>" + std::string(1 << 20, 'x') + "</p></body></html>";
  const std::string long_tag = "<html><body><a href='" + std::string(1 << 20, 'x') + "'>";
  for (const std::string* page : {&long_text, &long_tag}) {
    std::stop_source stop;
    EXPECT_NE(parse_html(*page, std::nullopt, TreeElements::kAll, nullptr, stop.get_token()),
              nullptr);
    stop.request_stop();
    EXPECT_THROW(parse_html(*page, std::nullopt, TreeElements::kAll, nullptr, stop.get_token()),
                 std::runtime_error);
  }
}

// A page whose `filler` paragraph stands before long attribute values and a
// long text full of character references: decimal and hex, and named ones
// (libxml2 looks ahead again at each, so they stand apart), in
// double-quoted, single-quoted and unquoted values and in text.
std::string references_page(size_t filler) {
  std::string quoted, unquoted, text;
  for (int i = 0; i < 8; ++i) {
    quoted += "the pair &#39;Cons&#39; holds a value &#x26; the next pair &#X27;x&#x27;, ";
    unquoted += "Cons&#39;List&#x27;of&#X27;pairs&#8212;";
    text += "Each &#39;Cons&#39; pair &#x2014; a value &amp; a &#X201C;next&#x201d; pair. ";
  }
  quoted += "&amp; &quot;end&quot;";
  unquoted += "&amp;end";
  return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
         "<title>Lists &#39;Cons&#39;</title><meta name=\"description\" content=\"" +
         quoted + "\"></head><body>\n<h1>Lists</h1>\n<p>" + std::string(filler, 'w') +
         "</p>\n<img src=\"a.svg\" alt=\"" + quoted + "\">\n<a href='/b?" + quoted +
         "'>b</a>\n<img src=c.svg alt=" + unquoted + ">\n<p>" + text +
         "</p>\n<p>after</p></body></html>\n";
}

// libxml2 reads a page 4,000 bytes at a time, and took a character
// reference that a read's end cut (in a value longer than its look-ahead)
// for the end of the value, and the rest of the tag for text: an image went
// missing and its alt text became words. Wherever that end falls in the
// values and the text, both trees read the page as libxml2 reads it whole.
TEST(PageModelTest, AReadsEndCutsNoCharacterReference) {
  ensure_xml_init();
  constexpr size_t kRead = 4000;
  const std::string bare = references_page(0);
  const size_t first = bare.find("<img");
  const size_t last = bare.find("after");
  ASSERT_LT(last, kRead);
  for (size_t filler = kRead - last; filler <= kRead - first; ++filler) {
    const std::string page = references_page(filler);
    const Doc whole = testing::libxml2_parse(page);
    const Doc parsed = parse_html(page);
    std::vector<std::string> hrefs;
    const Doc crawl = parse_html(page, std::nullopt, TreeElements::kCrawl, &hrefs);
    ASSERT_NE(parsed, nullptr);
    ASSERT_NE(crawl, nullptr);
    EXPECT_EQ(shape(parsed->children), shape(whole->children)) << filler;
    EXPECT_EQ(clean_text(crawl.get()), clean_text(whole.get())) << filler;
    EXPECT_EQ(hrefs, select_strings(whole.get(), "//a/@href")) << filler;
    EXPECT_EQ(select_strings(crawl.get(), "//meta/@content"),
              select_strings(whole.get(), "//meta/@content"))
        << filler;
    if (HasFailure()) break;
  }
}

// Once libxml2 has read the whole page it closes the elements left open,
// one by one (two million took seconds): a stop that comes then ends the
// parse too. The page is large enough that the stop, requested a moment
// after the parse begins, finds it still at work on any machine.
TEST(PageModelTest, AStopEndsAPageOfUnclosedElements) {
  ensure_xml_init();
  std::string unclosed = "<html><body>";
  for (int i = 0; i < 2000000; ++i) unclosed += "<i a=1>";
  for (const char* tail : {"</body>", ""}) {
    std::stop_source stop;
    std::thread stopper([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      stop.request_stop();
    });
    EXPECT_THROW(
        parse_html(unclosed + tail, std::nullopt, TreeElements::kAll, nullptr, stop.get_token()),
        std::runtime_error)
        << tail;
    stopper.join();
  }
}

}  // namespace
}  // namespace audit::page

// Allocations of this program fail on request: the n-th allocation after
// t_fail_after is set throws, as a full heap would.
namespace {
thread_local int t_fail_after = 0;
}  // namespace

// The pair stands in for the library's, so its free matches its malloc.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size) {
  if (t_fail_after > 0 && --t_fail_after == 0) throw std::bad_alloc();
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  if (t_fail_after > 0 && --t_fail_after == 0) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace audit::page {
namespace {

// An allocation that fails inside a handler (the crawl's kept depths, the
// anchors' hrefs, the attribute pairs) does not unwind through libxml2's
// frames: libxml2 ends the parse its own way, freeing what it held, and the
// same exception reaches the caller. Each allocation of the parse fails in
// turn.
TEST(PageModelTest, AFailedAllocationInAHandlerReachesTheCallerOnceLibxml2Returned) {
  ensure_xml_init();
  std::string page = "<html><head><title>t</title></head><body>";
  for (int i = 0; i < 40; ++i) {
    page += "<div class=c id=d" + std::to_string(i) + "><a href='/p" + std::to_string(i) +
            "'>link</a><h2>h</h2></div>";
  }
  // Once, for libxml2's own one-time state.
  parse_html(page, std::nullopt, TreeElements::kCrawl);
  int failed = 0;
  for (int n = 1; n < 400; ++n) {
    std::vector<std::string> hrefs;
    hrefs.reserve(1);
    xmlResetLastError();
    const int64_t before = TreeArena::bytes_on_thread();
    t_fail_after = n;
    try {
      Doc doc = parse_html(page, std::nullopt, TreeElements::kCrawl, &hrefs);
    } catch (const std::bad_alloc&) {
      ++failed;
    }
    t_fail_after = 0;
    xmlResetLastError();
    EXPECT_EQ(TreeArena::bytes_on_thread(), before) << "allocation " << n;
  }
  EXPECT_GT(failed, 3);
}

// The texts of the tree under `node`, in document order; read without
// libxml2 allocating.
void collect_texts(const xmlNode* node, std::vector<std::string>& texts) {
  for (; node != nullptr; node = node->next) {
    if (node->type == XML_TEXT_NODE && node->content != nullptr) {
      texts.emplace_back(reinterpret_cast<const char*>(node->content));
    }
    collect_texts(node->children, texts);
  }
}

// libxml2 2.9 loses a few of the names it copied when one of its
// allocations fails: what is allocated while this lives is no leak to
// LeakSanitizer.
class LibxmlLossesAllowed {
 public:
#if defined(__SANITIZE_ADDRESS__)
  LibxmlLossesAllowed() { __lsan_disable(); }
  ~LibxmlLossesAllowed() { __lsan_enable(); }
#endif
};

std::vector<std::string> texts_of(const Doc& doc) {
  std::vector<std::string> texts;
  if (doc != nullptr) collect_texts(doc->children, texts);
  return texts;
}

// libxml2 goes on from a failed allocation of its own with what it had: the
// parse handed back the tree built so far (a page of no words), or went
// round a tag for ever; a text read as empty. Each allocation of each step
// fails in turn: the step fails with std::bad_alloc, or gives what it gives
// with every allocation granted.
TEST(PageModelTest, AFailedAllocationOfLibxml2FailsTheWholeStep) {
  ensure_xml_init();
  std::string page = "<html><head><title>t</title></head><body>";
  for (int i = 0; i < 30; ++i) {
    page += "<div><h2>h" + std::to_string(i) + "</h2><p>some words <a href='/p" +
            std::to_string(i) + "'>link</a></p><!-- note --></div>";
  }
  const Doc whole = parse_html(page);
  const struct {
    const char* name;
    std::function<std::vector<std::string>()> step;
  } cases[] = {
      {"parse", [&] { return texts_of(parse_html(page)); }},
      {"crawl parse",
       [&] { return texts_of(parse_html(page, std::nullopt, TreeElements::kCrawl)); }},
      {"text of an element",
       [&] { return std::vector<std::string>{node_string(xmlDocGetRootElement(whole.get()))}; }},
  };
  for (const auto& c : cases) {
    const std::vector<std::string> granted = c.step();
    ASSERT_FALSE(granted.empty()) << c.name;
    int failed = 0;
    for (uint64_t n = 1;; ++n) {
      const uint64_t failures = TreeArena::failures_on_thread();
      TreeArena::refuse_allocation_on_thread(n);
      std::vector<std::string> got;
      std::string error;
      try {
        [[maybe_unused]] const LibxmlLossesAllowed losses;
        got = c.step();
      } catch (const std::bad_alloc&) {
        error = "out of memory";
      } catch (const std::exception& e) {
        error = e.what();
      }
      TreeArena::refuse_allocation_on_thread(0);
      xmlResetLastError();
      if (TreeArena::failures_on_thread() == failures) {
        // Past the step's last allocation.
        EXPECT_EQ(got, granted) << c.name;
        EXPECT_EQ(error, "") << c.name;
        break;
      }
      ++failed;
      EXPECT_EQ(error, "out of memory") << c.name << ": allocation " << n << " failed";
    }
    EXPECT_GT(failed, 0) << c.name;
  }
}

// The crawl reads no b: a page of unclosed <b> (a node every three bytes)
// took 90 times its bytes in a crawl. Its strong elements stay.
TEST(PageModelTest, ACrawlTreeHoldsNoBoldOfB) {
  std::string page = "<html><body>";
  for (int i = 0; i < 1000; ++i) page += "<b>";
  page += "<strong>s</strong>x";
  const Doc crawl = parse_html(page, std::nullopt, TreeElements::kCrawl);
  EXPECT_TRUE(select(crawl.get(), "//b").empty());
  EXPECT_EQ(select_strings(crawl.get(), "//strong//text()"), std::vector<std::string>{"s"});
}

// The loaded library is held to the bounds the headers are held to.
TEST(PageModelTest, OnlyLibxml2From2910To29xIsAccepted) {
  const struct {
    int version;
    bool accepted;
  } cases[] = {{20900, false}, {20909, false}, {20910, true}, {20914, true},
               {20999, true},  {21000, false}, {21200, false}};
  for (const auto& c : cases) EXPECT_EQ(supported_libxml(c.version), c.accepted) << c.version;
}

TEST(PageModelTest, QueriesRunFromTheRootAndGuardEmptyResults) {
  Doc doc = parse_html("<html><head><title>T</title></head><body><a href='/x'>y</a></body></html>");
  EXPECT_EQ(select_strings(doc.get(), ".//title//text()"), std::vector<std::string>{"T"});
  EXPECT_EQ(select_strings(doc.get(), "//a/@href"), std::vector<std::string>{"/x"});
  EXPECT_TRUE(select(doc.get(), "//img").empty());
  EXPECT_TRUE(select(doc.get(), "count(//a)").empty());  // a number, not a node set
  EXPECT_THROW(select(nullptr, "//a"), std::runtime_error);
  EXPECT_THROW(select(doc.get(), "//a["), std::runtime_error);
}

TEST(PageModelTest, AttributesMissingEmptyAndDecoded) {
  Doc doc = parse_html("<p><a href='' title>1</a><a>2</a><a href='a&amp;b'>3</a></p>");
  auto anchors = select(doc.get(), "//a");
  ASSERT_EQ(anchors.size(), 3u);
  EXPECT_EQ(attribute(anchors[0], "href"), std::optional<std::string>(""));
  EXPECT_EQ(attribute(anchors[1], "href"), std::nullopt);
  EXPECT_EQ(attribute(anchors[2], "href"), std::optional<std::string>("a&b"));
  EXPECT_THROW(required_attribute(anchors[1], "href"), std::runtime_error);
}

// Service XML: entities stay unexpanded and nothing outside is loaded.
TEST(PageModelTest, ServiceXmlExpandsNoEntities) {
  const std::string xxe = "<!DOCTYPE r [<!ENTITY e SYSTEM \"file:///etc/hostname\">]><r>&e;</r>";
  Doc doc = parse_xml(xxe);
  EXPECT_EQ(select_strings(doc.get(), "//text()"), std::vector<std::string>{});
  std::string laughs = "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\">";
  for (char c = 'b'; c <= 'j'; ++c) {
    laughs += std::string("<!ENTITY ") + c + " \"";
    for (int i = 0; i < 10; ++i) laughs += std::string("&") + static_cast<char>(c - 1) + ";";
    laughs += "\">";
  }
  laughs += "]><r>&j;</r>";
  EXPECT_THROW(parse_xml(laughs), std::runtime_error);  // refused, not expanded
}

// The cleaner's output choices fix plaintext byte lengths, word counts and
// the text hash downstream: decoded UTF-8, a blank only where a block's edge
// parts two texts that would touch, no wrapper.
TEST(CleanerTest, OutputIsPinned) {
  const std::string page =
      "<!DOCTYPE html><html><head><meta charset='utf-8'><title>Caf&eacute; &amp; bar</title>"
      "<style>p{color:red}</style><script>var x='<b>no</b>';</script></head>"
      "<body><!-- hidden --><?pi skipped?><p>one<b>two</b> three</p>\n"
      "<div>&#x263A;&nbsp;x<noscript>ns</noscript></div></body></html>";
  const std::string expected =
      "Caf\xC3\xA9 & bar "
      "onetwo three\n"
      "\xE2\x98\xBA\xC2\xA0xns";
  EXPECT_EQ(strip_html(page), expected);
  Doc doc = parse_html(page);
  EXPECT_EQ(clean_text(doc.get()), expected);
  EXPECT_EQ(strip_html(""), "");
  EXPECT_EQ(strip_html("<!-- c -->"), "");
}

// A block's edge between two texts that would touch is one blank; inline
// elements, and texts already apart, join as written.
TEST(CleanerTest, BlocksPartWords) {
  const struct {
    const char* name;
    const char* page;
    const char* text;
  } cases[] = {
      {"list items", "<ul><li>Home</li><li>About</li></ul>", "Home About"},
      {"table cells", "<table><tr><td>SELECT</td><td>Prev</td></tr></table>", "SELECT Prev"},
      {"title and heading", "<title>T</title><h1>H</h1>", "T H"},
      {"empty block between texts", "a<p></p>b", "a b"},
      {"line break and rule", "a<br>b<hr>c", "a b c"},
      {"inline elements", "W<b>or</b>d<span>s</span>", "Words"},
      {"already apart", "<p>a </p><p> b</p>\n<div>c</div>", "a  b\nc"},
      {"nested edges give one blank", "<div><p>a</p></div><div><p>b</p></div>", "a b"},
      {"script and style part nothing", "<p>a</p><script>s</script>b<style>x</style>c", "a bc"},
      {"template is no text", "a<template><p>t</p></template>b", "ab"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(strip_html(c.page), c.text) << c.name;
    const Doc crawl = parse_html(c.page, std::nullopt, TreeElements::kCrawl);
    EXPECT_EQ(clean_text(crawl.get()), c.text) << c.name;
  }
}

TEST(CleanerTest, DeepNesting) {
  std::string page;
  for (int i = 0; i < 200; ++i) page += "<div>";
  EXPECT_EQ(strip_html(page + "deep"), "deep");
  // Far past libxml2's default depth limit, nothing is lost and no walk
  // recurses.
  for (int i = 0; i < 100000; ++i) page += "<div>";
  EXPECT_EQ(strip_html(page + "deeper"), "deeper");
}

}  // namespace
}  // namespace audit::page
