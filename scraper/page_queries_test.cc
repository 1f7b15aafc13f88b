#include "scraper/page_queries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "scraper/page_model.h"

namespace audit::page {
namespace {

// The indexed queries select exactly the nodes libxml2's XPath selects.
TEST(PageQueriesTest, IndexAnswersEveryQueryLikeXPath) {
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
  for (const std::string& text : texts) {
    Doc doc = parse_html(text);
    ASSERT_NE(doc, nullptr) << text;
    const Index index(doc.get());
    for (const PageQuery* query : all_page_queries()) {
      EXPECT_EQ(query->select(index), select(doc.get(), query->xpath))
          << query->xpath << " on " << text;
    }
  }
}

// The parser keeps only the attributes some query reads: every attribute an
// XPath form names must be among them.
TEST(PageQueriesTest, EveryQueriedAttributeIsKeptByTheParser) {
  for (const PageQuery* query : all_page_queries()) {
    const std::string xpath = query->xpath;
    for (size_t at = xpath.find('@'); at != std::string::npos; at = xpath.find('@', at + 1)) {
      size_t end = at + 1;
      while (end < xpath.size() && xpath.find_first_of("()[]=,' ", end) != end) ++end;
      const std::string name = xpath.substr(at + 1, end - at - 1);
      EXPECT_NE(std::find(kQueriedAttributes.begin(), kQueriedAttributes.end(), name),
                kQueriedAttributes.end())
          << name << " in " << xpath;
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
