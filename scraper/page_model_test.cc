#include "scraper/page_model.h"

#include <gtest/gtest.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "scraper/cleaner.h"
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
// unclosed elements and stray end tags are not.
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
// tree, which only the page audit makes, is not bounded so.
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
  } cases[] = {
      {"100,000 nested <h1>", page("<h1>x", 100000), true},
      {"100,000 unclosed <i> closed by </body>", page("<i a=1>", 100000, "</body>"), false},
      {"100,000 processing instructions", page("<?a?>", 100000), false},
      {"100,000 comments", page("<!--a-->", 100000), false},
      {"100,000 repeated attributes", "<html><body><p" + page(" a=1", 100000) + ">x", false},
      {"50,000 headings of a few words", page("<h2>A heading</h2><p>text</p>", 50000), false},
      {"20,000 nested <h1> on a page of text", page("<h1>x", 20000) + std::string(200000, 't'),
       false},
  };
  for (const bool arena : {true, false}) {
    for (const auto& c : cases) {
      const std::string name = std::string(c.name) + (arena ? " in an arena" : " on the heap");
      TreeArena tree_arena;
      std::optional<TreeArena::Scope> scope;
      if (arena) scope.emplace(tree_arena);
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
      EXPECT_LE(taken, static_cast<int64_t>(crawl_tree_budget(c.page.size()))) << name;
    }
  }
  for (const auto& c : cases) {
    EXPECT_NE(parse_html(c.page, std::nullopt, TreeElements::kAll), nullptr) << c.name;
  }
}

// The stop hook is asked as the parse goes (also within one long tag), and
// ends it: the parse fails.
TEST(PageModelTest, TheStopHookEndsTheParse) {
  ensure_xml_init();
  const std::string long_text =
      "<html><body><p>" + std::string(1 << 20, 'x') + "</p></body></html>";
  const std::string long_tag = "<html><body><a href='" + std::string(1 << 20, 'x') + "'>";
  for (const std::string* page : {&long_text, &long_tag}) {
    int asked = 0;
    const ParseStop go_on = [&] { return ++asked < 0; };
    EXPECT_NE(parse_html(*page, std::nullopt, TreeElements::kAll, nullptr, go_on), nullptr);
    EXPECT_GT(asked, 100);  // every few kilobytes
    asked = 0;
    const ParseStop stop_at_once = [&] { return ++asked > 0; };
    EXPECT_THROW(parse_html(*page, std::nullopt, TreeElements::kAll, nullptr, stop_at_once),
                 std::runtime_error);
    EXPECT_EQ(asked, 1);
  }
}

// Once libxml2 has read the whole page it closes the elements left open,
// one by one (two million took seconds): the stop hook is asked there too,
// about once per 4,096 of them, beyond the asks of the page's reads.
TEST(PageModelTest, TheStopHookIsAskedWhileOpenElementsAreClosed) {
  ensure_xml_init();
  constexpr int kOpen = 200000;
  std::string unclosed = "<html><body>";
  for (int i = 0; i < kOpen; ++i) unclosed += "<i a=1>";
  const std::string text = "<html><body>" + std::string(unclosed.size() - 12, 'x');
  for (const TreeElements elements : {TreeElements::kAll, TreeElements::kCrawl}) {
    int asked_text = 0, asked_unclosed = 0;
    parse_html(text, std::nullopt, elements, nullptr, [&] { return ++asked_text < 0; });
    for (const char* tail : {"</body>", ""}) {
      asked_unclosed = 0;
      parse_html(unclosed + tail, std::nullopt, elements, nullptr,
                 [&] { return ++asked_unclosed < 0; });
      EXPECT_GE(asked_unclosed - asked_text, kOpen / 4096 - 2) << tail;
    }
  }
}

// An exception of a handler (the stop hook's, a failed allocation's) does
// not unwind through libxml2's frames: libxml2 ends the parse its own way,
// freeing what it held (the values of a tag read so far), and the same
// exception reaches the caller.
TEST(PageModelTest, AHandlersExceptionReachesTheCallerOnceLibxml2Returned) {
  ensure_xml_init();
  struct Thrown {};
  std::string page = "<html><body><p";
  for (int i = 0; i < 200; ++i)
    page += " a" + std::to_string(i) + "='" + std::string(100, 'v') + "'";
  page += ">x</p>";
  // Once, for libxml2's own one-time state.
  parse_html(page, std::nullopt, TreeElements::kAll);
  for (const TreeElements elements : {TreeElements::kAll, TreeElements::kCrawl}) {
    xmlResetLastError();
    const int64_t before = TreeArena::bytes_on_thread();
    int asked = 0;
    EXPECT_THROW(parse_html(page, std::nullopt, elements, nullptr,
                            [&]() -> bool {
                              if (++asked == 3) throw Thrown{};
                              return false;
                            }),
                 Thrown);
    EXPECT_EQ(asked, 3);
    xmlResetLastError();
    EXPECT_EQ(TreeArena::bytes_on_thread(), before);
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
// the text hash downstream: decoded UTF-8, nothing inserted, no wrapper.
TEST(CleanerTest, OutputIsPinned) {
  const std::string page =
      "<!DOCTYPE html><html><head><meta charset='utf-8'><title>Caf&eacute; &amp; bar</title>"
      "<style>p{color:red}</style><script>var x='<b>no</b>';</script></head>"
      "<body><!-- hidden --><?pi skipped?><p>one<b>two</b> three</p>\n"
      "<div>&#x263A;&nbsp;x<noscript>ns</noscript></div></body></html>";
  const std::string expected =
      "Caf\xC3\xA9 & bar"
      "onetwo three\n"
      "\xE2\x98\xBA\xC2\xA0xns";
  EXPECT_EQ(strip_html(page), expected);
  Doc doc = parse_html(page);
  EXPECT_EQ(clean_text(doc.get()), expected);
  EXPECT_EQ(strip_html(""), "");
  EXPECT_EQ(strip_html("<!-- c -->"), "");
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
