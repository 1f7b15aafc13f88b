#include "scraper/page_queries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "scraper/cleaner.h"
#include "scraper/page_model.h"

namespace audit::page {
namespace {

// Pages of every shape the queries meet.
std::vector<std::string> query_pages() {
  const char* pages[] = {
      "<html><head><title>T<b>x</b>U</title><meta name='description' content='d'>"
      "<META NAME='keywords' content='k'><meta http-equiv='CONTENT-type' content='text/html'>"
      "<meta http-equiv='Content-Type'><meta charset='utf-8'><base href='/b/'>"
      "<link rel='canonical' href='/c'><link rel='alternate' href='/f'></head>"
      "<body><strong>a<strong>nested</strong><b>both</b></strong><b></b><b> </b>"
      "<a href='/1' rel='nofollow' title=''>1</a><a rel='publisher' href='/p'>p</a>"
      "<a href='/u?rel=author'>u</a><a>no href</a><A HREF='/2' REL='nofollow'>2</A>"
      "<svg><title>svg title</title><a href='/svg'>s</a></svg>"
      "<span typeof='v:Breadcrumb'>b</span>"
      "<div itemtype='http://data-vocabulary.org/Breadcrumb'>d</div>"
      "<h1>one<h2>two</h2></h1><h3><![CDATA[c]]></h3><img src='i' alt='a'><img>"
      "</body></html><a href='/after'>after the end</a><!-- c --><title>late</title>",
      "<frameset><frame src='x'></frameset><noframes><a href='/nf'>x</a></noframes>",
      "plain text only",
      "<table><tr><td><b>cell<b>inner</b></b></td></tr></table><strong>t</strong>",
      "<p><a href='a&amp;b' title='x'>e</a><a href=\"&#x263A;\">s</a></p>",
      "<html><head><meta charset='h'></head><body><meta charset='b'><div><meta charset='d'>"
      "</div></body></html>",
      // Names and tokens in any letter case, tokens split at tabs and line feeds.
      "<html><head><meta name='DESCRIPTION' content='d'><meta name=' robots' content='r'>"
      "<meta NAME='Msvalidate.01' content='b'><meta http-equiv='Content-Type '>"
      "<link rel='Canonical\tme' href='/c'><link rel='canonicalx' href='/x'>"
      "<link rel='ALTERNATE\nfeed' type=' application/RSS+xml ' href='/r'>"
      "<link rel='alternate' type='application/atom+xml;x' href='/a'>"
      "<link rel='alternate' hreflang='de' href='/de'></head><body>"
      "<a rel='me  Publisher' href='/p'>p</a><a rel='nofollow\rnoopener' href='/n'>n</a>"
      "<a rel='nofollowx' href='/x'>x</a></body></html>",
      // Elements holding text at some depth, or none; nested same tags.
      "<b>a<b>b</b><b><i></i></b></b><strong><span><em>deep</em></span></strong>"
      "<h1><img src='x'></h1><h2> </h2><h3><!-- c --></h3><h4><b>in</b></h4>",
      // Texts no reader sees: in script, style and template, at any depth.
      "<h1><script>s</script></h1><h2><style>x</style>seen</h2><b><template>t</template></b>"
      "<template><strong>in</strong><h3><em>too</em></h3></template><h4>a<script>b</script></h4>",
  };
  // Found by the fuzz target: a recovered page with a second top-level
  // element, which ".//" queries from the root element do not reach.
  const std::string second_top(
      "<!DOCTYPE "
      "html><htsite.*test\n<table><tr>\262\000\000\000<b>cell<b>inner</b><</svg></html><a "
      "href=\"/after\">a</"
      "a><"
      "frames\377\377\377\377\377\377\377\377\377\377\377\377\377\377\377\377\377\377\377\377\377"
      "\377\377\377\377\377\377\377\377\377\377\377\377\377\377\377\377\377\377ml><head><meta "
      "http-equiv=\"Content-Type\" "
      "cont\377\377\377\377\377\377\377\377\377\377\377\377\377et><ferame src=\"f\"></fntr=\"t",
      231);
  std::vector<std::string> texts(std::begin(pages), std::end(pages));
  texts.push_back(second_top);
  return texts;
}

// The indexed queries select exactly the nodes libxml2's XPath selects.
TEST(PageQueriesTest, IndexAnswersEveryQueryLikeXPath) {
  for (const std::string& text : query_pages()) {
    Doc doc = parse_html(text);
    ASSERT_NE(doc, nullptr) << text;
    const Index index(doc.get());
    for (const PageQuery* query : all_page_queries()) {
      EXPECT_EQ(query->select(index), select(doc.get(), query->xpath))
          << query->xpath << " on " << text;
    }
  }
}

// The golden test of the crawl's tree (the libxml2 internals it stands on
// are listed in page_model.cc): it keeps only the elements the crawl reads,
// yet its queries, its heading and bold texts and the page's text come out
// as from the whole tree, on these pages and the fuzz target's seed pages.
// The whole tree is libxml2's own (TheTreeIsLibxml2sWithTheQueriedAttributesOnly)
// but where a heading ends as browsers end it.
TEST(PageQueriesTest, ACrawlTreeAnswersTheCrawlsQueriesAsTheWholeTree) {
  std::vector<std::string> texts = query_pages();
  for (const auto& file : std::filesystem::directory_iterator(SCRAPER_CORPUS)) {
    if (file.path().extension() != ".html") continue;
    std::ifstream in(file.path(), std::ios::binary);
    texts.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const char* pruned[] = {
      "<title>a<i>x</i>c</title><p>t</p>",
      "<html><head><title>T</title></head><body><div class=x><p>one <em>two</em> "
      "three</p>\n<ul><li>a</li> <li>b</li></ul></div></body></html>",
      "<h1>Head<a class=headerlink href='#h'>\xc2\xb6</a></h1><h2><span>a</span><code>b</code>"
      "</h2><h3>x<em>y<strong>z</strong></em>w</h3>",
      "<div><script>var s = '<b>no</b>';</script><p>seen</p><style>p{}</style></div>",
      "<p>a<!-- c -->b</p><table><tr><td>1</td><td>2</td></tr></table>x",
      "<p>a<p>b<div>c<b>d<i>e</b>f</i>g",
      "<div><p><span typeof='v:Breadcrumb'>bc</span></p></div>"
      "<section><div itemtype='http://data-vocabulary.org/Breadcrumb'>m</div></section>",
      "<b>a<span>b</span><b>c<em>d</em></b>e</b> <strong><em> </em></strong>",
      // Line breaks in headings and bold texts, and elsewhere.
      "<h1>Uses of Class<br>java.lang.String</h1><h2>a<span>b<br>c</span></h2>"
      "<b>x<i>y<br/></i>z</b><p>p<br>q</p><strong><br>s<div><br></div>t</strong>",
      "<body><p>text <a href='/x'>link <span>in</span></a> more</p><br><img src=i>tail</body>",
      // Anchors: none with an href, an empty one, a repeated one, entities,
      // nesting, in a title and in SVG.
      "<a name=n>no href</a><a href>bare</a><a href=''>empty</a><A HREF=/1 href=/2>twice</a>"
      "<a href='/x?a=1&amp;b=&lt;2'>ent</a><a href=/o>out<a href=/i>in</a></a>"
      "<title><a href=/t>t</a></title><svg><a href=/s><text>s</text></a></svg><a href=' /sp '>",
      // Blocks edge to edge: their edges part the page's words, and the
      // words of the heading and bold texts they stand in.
      "<html><head><title>Minified</title></head><body><h1>Gardening</h1><p>Tomatoes</p>"
      "<ul><li>Carrots</li><li><a href=/p>Potatoes</a></li></ul><p>x </p><p>y</p></body></html>",
      "<p>a</p><strong>b<div>c</div>d<p></p>e</strong><p>f</p><strong><em>g</em></strong>"
      "<h2>h<li>i</li></h2><td>j<strong> k</strong></td><span typeof=x>l</span><p>m</p>",
      "<p>a</p><template><p>t</p><div itemtype=x>u</div></template>b<script>s</script><p>c",
      "<div><p>a</p><div itemtype='http://data-vocabulary.org/Breadcrumb'>b<p>b2</p></div></div>"
      "c<br>d<span typeof='v:Breadcrumb'>e<li>f</li><div itemtype=x><p>g</p>h</div></span>",
      // Prefixed names: libxml2 names the node by the part after the ":".
      ">a<l:p>b</l:p>c<x:h1>d</x:h1>e<x:strong>f</x:strong><y:br>g<l:h2>h</h1>i",
      // Headings closed by another level's end tag, or by their own past a
      // block or a table's row.
      "<h2>Documentation</h1><form><select><option>one</option></select></form>"
      "<style>p{}</style><p>after</p><h3>a<div>b<strong>c</h1>d</strong></div>",
      "<h2><div>Docs<strong>s</h2><p>a</p><p>b</p><h3><div><b>c</h3>d<h4><tr><td>e</h4>f",
      // A heading's start tag right inside a heading ends it.
      "<h1>Docs<h2>Sub<strong>s<h3>x</h3>y</strong></h2>after<h4>a<h4>b<div><h5>c</h4>d",
      // A heading or b element keeps the blocks a browser keeps inside it.
      "<h1><p>a<p>b</h1>c<h2><li>d<strong>e<p>f</strong></li></h2><b><h3><form>g<p>h</b>i"
      "<h4><table><tr><td>j<h5>k</h4>l</td></tr></table><h6><fieldset>m<!--n-->o</h6>p",
      // A comment or processing instruction parts a title's or a breadcrumb's
      // texts; elsewhere the crawl keeps none.
      "<title>n<?t>\n</title><p>a<?pi?>b</p>"
      "<span typeof='v:Breadcrumb'>c<!-- x -->d</span><title>e<!-- y -->f</title>",
      "<?b>e</html><title>>",
  };
  texts.insert(texts.end(), std::begin(pruned), std::end(pruned));
  for (const std::string& text : texts) {
    const Doc whole = parse_html(text);
    std::vector<std::string> hrefs = {"left from an earlier page"};
    const Doc crawl = parse_html(text, std::nullopt, TreeElements::kCrawl, &hrefs);
    ASSERT_NE(whole, nullptr) << text;
    ASSERT_NE(crawl, nullptr) << text;
    const Index whole_index(whole.get());
    const Index crawl_index(crawl.get());
    for (const PageQuery* query : crawl_page_queries()) {
      EXPECT_EQ(run_strings(*query, crawl_index), run_strings(*query, whole_index))
          << query->xpath << " on " << text;
    }
    // Headings and bold texts read as on the whole tree, the blank of a
    // line break included.
    for (const PageQuery* query : joined_text_queries()) {
      EXPECT_EQ(joined_texts(query->select(crawl_index), SIZE_MAX),
                joined_texts(query->select(whole_index), SIZE_MAX))
          << query->xpath << " on " << text;
    }
    EXPECT_EQ(hrefs, run_strings(queries::kLinks, whole_index)) << text;
    // Only a title keeps what it holds as it is.
    EXPECT_TRUE(select(crawl.get(), "//a[not(ancestor::title)]").empty()) << text;
    EXPECT_EQ(clean_text(crawl.get()), clean_text(whole.get())) << text;
    // Blocks stay only inside an element whose texts a query reads: a
    // heading, bold, title or breadcrumb element.
    EXPECT_TRUE(select(crawl.get(),
                       "//em | //*[self::p or self::li or self::td][not(ancestor::strong or "
                       "ancestor::h1 or ancestor::h2 or ancestor::h3 or ancestor::h4 or "
                       "ancestor::h5 or ancestor::h6 or ancestor::title or ancestor::span or "
                       "ancestor::div)]")
                    .empty())
        << text;
    // The blanks put where a block's edge stood are the only bytes added.
    EXPECT_GE(crawl_index.text_bytes(), whole_index.text_bytes()) << text;
  }
}

// The attribute names a query's XPath form reads.
std::vector<std::string> attributes_named(const PageQuery& query) {
  const std::string xpath = query.xpath;
  std::vector<std::string> names;
  for (size_t at = xpath.find('@'); at != std::string::npos; at = xpath.find('@', at + 1)) {
    size_t end = at + 1;
    while (end < xpath.size() && xpath.find_first_of("()[]=,' ", end) != end) ++end;
    names.push_back(xpath.substr(at + 1, end - at - 1));
  }
  return names;
}

// The parser keeps the attributes the queries name: every query's for the
// whole tree, a crawl's queries' for a crawl's tree.
TEST(PageQueriesTest, EveryAttributeAQueryNamesIsKept) {
  const struct {
    const char* tree;
    std::vector<const PageQuery*> queries;
    std::span<const std::string_view> kept;
  } cases[] = {
      {"whole", all_page_queries(), kQueriedAttributes},
      {"crawl", crawl_page_queries(), kCrawlAttributes},
  };
  for (const auto& c : cases) {
    for (const PageQuery* query : c.queries) {
      for (const std::string& name : attributes_named(*query)) {
        EXPECT_NE(std::find(c.kept.begin(), c.kept.end(), name), c.kept.end())
            << c.tree << ": " << name << " in " << query->xpath;
      }
    }
  }
}

TEST(PageQueriesTest, WithoutPageEveryQueryFails) {
  const Index none;
  for (const PageQuery* query : all_page_queries()) {
    EXPECT_THROW(query->select(none), std::runtime_error) << query->xpath;
  }
}

}  // namespace
}  // namespace audit::page
