// The scrapers' page queries: each XPath expression with the indexed
// evaluation that Scraper runs for it. Both must select the same nodes, in
// the same order, on any page; all_page_queries() lists them for the checks.
// Names and relations match as HTML means them: meta names, http-equiv and
// link types without regard to ASCII letter case, rel as a list of tokens.
#pragma once

#include <string>
#include <vector>

#include "scraper/page_index.h"

namespace audit::page {

struct PageQuery {
  const char* xpath;
  Nodes (*select)(const Index& index);
};

namespace queries {

// XPath 1.0 has no lower-case(): translate() folds A to Z, as ascii_lower
// does. A token test pads the normalised list with blanks on both sides.
#define AUDIT_LOWER(x) "translate(" x ",'ABCDEFGHIJKLMNOPQRSTUVWXYZ','abcdefghijklmnopqrstuvwxyz')"
#define AUDIT_META_NAMED(value) ".//meta[" AUDIT_LOWER("@name") "='" value "']"
#define AUDIT_HAS_TOKEN(attr, token) \
  "contains(concat(' ',normalize-space(" AUDIT_LOWER(attr) "),' '),' " token " ')"

inline const PageQuery kTitleTexts{
    ".//title//text()", [](const Index& i) { return i.texts_below("title", Scope::kRoot); }};
inline const PageQuery kDescription{
    AUDIT_META_NAMED("description"),
    [](const Index& i) { return i.where_lower("meta", "name", "description", Scope::kRoot); }};
inline const PageQuery kKeywords{AUDIT_META_NAMED("keywords"), [](const Index& i) {
                                   return i.where_lower("meta", "name", "keywords", Scope::kRoot);
                                 }};
inline const PageQuery kRobots{AUDIT_META_NAMED("robots"), [](const Index& i) {
                                 return i.where_lower("meta", "name", "robots", Scope::kRoot);
                               }};
inline const PageQuery kGoogle{AUDIT_META_NAMED("google-site-verification"), [](const Index& i) {
                                 return i.where_lower("meta", "name", "google-site-verification",
                                                      Scope::kRoot);
                               }};
inline const PageQuery kBing{AUDIT_META_NAMED("msvalidate.01"), [](const Index& i) {
                               return i.where_lower("meta", "name", "msvalidate.01", Scope::kRoot);
                             }};
inline const PageQuery kYandex{AUDIT_META_NAMED("yandex-verification"), [](const Index& i) {
                                 return i.where_lower("meta", "name", "yandex-verification",
                                                      Scope::kRoot);
                               }};
inline const PageQuery kCanonical{
    ".//link[" AUDIT_HAS_TOKEN("@rel", "canonical") "]",
    [](const Index& i) { return i.with_token("link", "rel", "canonical", Scope::kRoot); }};
Nodes select_publisher(const Index& i);
inline const PageQuery kPublisher{"//a[" AUDIT_HAS_TOKEN("@rel", "publisher") "]/@href",
                                  select_publisher};
Nodes select_author(const Index& i);
inline const PageQuery kAuthor{"//a[contains(@href,'?rel=author')]/@href", select_author};
inline const PageQuery kRdfBreadcrumb{"//span[@typeof='v:Breadcrumb']", [](const Index& i) {
                                        return i.where("span", "typeof", "v:Breadcrumb");
                                      }};
// The Breadcrumb type of the breadcrumb microdata vocabulary.
inline const PageQuery kMicrodataBreadcrumb{
    "//div[@itemtype='http://data-vocabulary.org/Breadcrumb']", [](const Index& i) {
      return i.where("div", "itemtype", "http://data-vocabulary.org/Breadcrumb");
    }};
inline const PageQuery kContentType{
    ".//meta[" AUDIT_LOWER("@http-equiv") "='content-type']", [](const Index& i) {
      return i.where_lower("meta", "http-equiv", "content-type", Scope::kRoot);
    }};
Nodes select_head_charset(const Index& i);
inline const PageQuery kMetaCharset{"/html/head/meta/@charset", select_head_charset};
inline const PageQuery kBase{"//base/@href",
                             [](const Index& i) { return i.attributes("base", "href"); }};
// Every anchor with an href: the page's links, and the nofollow and
// no-title ones among them.
inline const PageQuery kLinks{"//a/@href",
                              [](const Index& i) { return i.attributes("a", "href"); }};
Nodes select_nofollow(const Index& i);
inline const PageQuery kNofollowLinks{"//a[" AUDIT_HAS_TOKEN("@rel", "nofollow") "]/@href",
                                      select_nofollow};
Nodes select_notitle(const Index& i);
inline const PageQuery kNotitleLinks{"//a[not(@title)]/@href", select_notitle};
// Alternates of an RSS or Atom type; other alternates (languages, media)
// are no feeds.
Nodes select_feeds(const Index& i);
inline const PageQuery kFeeds{
    ".//link[" AUDIT_HAS_TOKEN("@rel", "alternate") " and (" AUDIT_LOWER(
        "normalize-space(@type)") "='application/rss+xml' or " AUDIT_LOWER("normalize-space(@type)") "='application/atom+xml')]",
    select_feeds};
inline const PageQuery kImages{"//img", [](const Index& i) {
                                 const NodeSpan all = i.elements("img");
                                 return Nodes(all.begin(), all.end());
                               }};
// Headings and bold texts are elements holding any text a reader sees (none
// inside script, style or template); each is one entry.
#define AUDIT_WITH_TEXT(name) \
  "//" name "[.//text()[not(ancestor::script or ancestor::style or ancestor::template)]]"
inline const PageQuery kStrongs{AUDIT_WITH_TEXT("strong"),
                                [](const Index& i) { return i.with_text("strong"); }};
inline const PageQuery kBs{AUDIT_WITH_TEXT("b"), [](const Index& i) { return i.with_text("b"); }};
inline const PageQuery kHeadings[6] = {
    {AUDIT_WITH_TEXT("h1"), [](const Index& i) { return i.with_text("h1"); }},
    {AUDIT_WITH_TEXT("h2"), [](const Index& i) { return i.with_text("h2"); }},
    {AUDIT_WITH_TEXT("h3"), [](const Index& i) { return i.with_text("h3"); }},
    {AUDIT_WITH_TEXT("h4"), [](const Index& i) { return i.with_text("h4"); }},
    {AUDIT_WITH_TEXT("h5"), [](const Index& i) { return i.with_text("h5"); }},
    {AUDIT_WITH_TEXT("h6"), [](const Index& i) { return i.with_text("h6"); }},
};

#undef AUDIT_WITH_TEXT

#undef AUDIT_HAS_TOKEN
#undef AUDIT_META_NAMED
#undef AUDIT_LOWER

}  // namespace queries

// Every query above, for the equivalence checks.
std::vector<const PageQuery*> all_page_queries();
// The queries a crawl's measures run: on a TreeElements::kCrawl tree they
// answer as on the whole tree. The links ("//a/@href") are not among them:
// a crawl's tree has no anchors, parse_html lists their hrefs instead.
std::vector<const PageQuery*> crawl_page_queries();

// The bold and heading queries a crawl reads, whose elements' texts
// joined_texts joins (no b: the crawl reads strong texts only).
std::vector<const PageQuery*> joined_text_queries();

// The string values of the nodes a query selects on the page.
std::vector<std::string> run_strings(const PageQuery& query, const Index& index);

}  // namespace audit::page
