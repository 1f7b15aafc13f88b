// The scrapers' page queries: each XPath expression with the indexed
// evaluation that Scraper runs for it. Both must select the same nodes, in
// the same order, on any page; all_page_queries() lists them for the checks.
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

inline const PageQuery kTitleTexts{
    ".//title//text()", [](const Index& i) { return i.texts_below("title", Scope::kRoot); }};
inline const PageQuery kDescription{".//meta[@name=\"description\"]", [](const Index& i) {
                                      return i.where("meta", "name", "description", Scope::kRoot);
                                    }};
inline const PageQuery kKeywords{".//meta[@name=\"keywords\"]", [](const Index& i) {
                                   return i.where("meta", "name", "keywords", Scope::kRoot);
                                 }};
inline const PageQuery kRobots{".//meta[@name=\"robots\"]", [](const Index& i) {
                                 return i.where("meta", "name", "robots", Scope::kRoot);
                               }};
inline const PageQuery kGoogle{".//meta[@name=\"google-site-verification\"]", [](const Index& i) {
                                 return i.where("meta", "name", "google-site-verification",
                                                Scope::kRoot);
                               }};
inline const PageQuery kBing{".//meta[@name=\"msvalidate.01\"]", [](const Index& i) {
                               return i.where("meta", "name", "msvalidate.01", Scope::kRoot);
                             }};
inline const PageQuery kYandex{
    ".//meta[@name=\"yandex-verification\"]",
    [](const Index& i) { return i.where("meta", "name", "yandex-verification", Scope::kRoot); }};
inline const PageQuery kCanonical{".//link[@rel=\"canonical\"]", [](const Index& i) {
                                    return i.where("link", "rel", "canonical", Scope::kRoot);
                                  }};
inline const PageQuery kPublisher{"//a[@rel=\"publisher\"]/@href", [](const Index& i) {
                                    Nodes out;
                                    for (xmlNode* a : i.where("a", "rel", "publisher")) {
                                      if (xmlAttr* href = find_attribute(a, "href")) {
                                        out.push_back(reinterpret_cast<xmlNode*>(href));
                                      }
                                    }
                                    return out;
                                  }};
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
// http-equiv and its value in any letter case.
Nodes select_content_type(const Index& i);
inline const PageQuery kContentType{
    ".//meta[translate(@http-equiv,'ABCDEFGHIJKLMNOPQRSTUVWXYZ','abcdefghijklmnopqrstuvwxyz')"
    "='content-type']",
    select_content_type};
Nodes select_head_charset(const Index& i);
inline const PageQuery kMetaCharset{"/html/head/meta/@charset", select_head_charset};
inline const PageQuery kBase{"//base/@href",
                             [](const Index& i) { return i.attributes("base", "href"); }};
inline const PageQuery kLinks{"//a/@href",
                              [](const Index& i) { return i.attributes("a", "href"); }};
Nodes select_nofollow(const Index& i);
inline const PageQuery kNofollowLinks{"//a[@rel='nofollow']/@href", select_nofollow};
Nodes select_notitle(const Index& i);
inline const PageQuery kNotitleLinks{"//a[not(@title)]/@href", select_notitle};
inline const PageQuery kFeeds{".//link[@rel=\"alternate\"]", [](const Index& i) {
                                return i.where("link", "rel", "alternate", Scope::kRoot);
                              }};
inline const PageQuery kImages{"//img", [](const Index& i) { return i.elements("img"); }};
inline const PageQuery kStrongTexts{"//strong//text()",
                                    [](const Index& i) { return i.texts_below("strong"); }};
inline const PageQuery kBTexts{"//b//text()", [](const Index& i) { return i.texts_below("b"); }};
inline const PageQuery kHeadingTexts[6] = {
    {"//h1//text()", [](const Index& i) { return i.texts_below("h1"); }},
    {"//h2//text()", [](const Index& i) { return i.texts_below("h2"); }},
    {"//h3//text()", [](const Index& i) { return i.texts_below("h3"); }},
    {"//h4//text()", [](const Index& i) { return i.texts_below("h4"); }},
    {"//h5//text()", [](const Index& i) { return i.texts_below("h5"); }},
    {"//h6//text()", [](const Index& i) { return i.texts_below("h6"); }},
};

}  // namespace queries

// Every query above, for the equivalence checks.
std::vector<const PageQuery*> all_page_queries();

// The string values of the nodes a query selects on the page.
std::vector<std::string> run_strings(const PageQuery& query, const Index& index);

}  // namespace audit::page
