/*
 * Holds the indexed selectors for the queries that need more than one Index call, and the lists
 * that group the queries. Each selector walks Index's elements in their returned order and filters
 * each one. It returns either the element itself or its attribute node cast to xmlNode*, as an
 * XPath "/@attr" step yields. The list functions build fresh vectors of pointers to the inline
 * constants. crawl_page_queries takes its strong and heading entries from joined_text_queries, so
 * both lists agree on them.
 */
#include "scraper/page_queries.h"

#include <cstring>

#include "common/text.h"
#include "scraper/page_model.h"

namespace audit::page {

namespace queries {

namespace {

// normalize-space(): XPath white space (blank, tab, CR, LF) trimmed and
// each inner run made one blank.
std::string normalize_xpath_space(std::string_view s) {
  // The blank flag is set only once out holds a character, and a blank is written only before a
  // later character, so leading and trailing runs vanish: " a \t\n b " gives "a b".
  std::string out;
  bool blank = false;
  for (char c : s) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

// The href attribute nodes of the anchors that pass `keep`.
template <typename Keep>
Nodes anchor_hrefs(const Index& i, Keep keep) {
  Nodes out;
  for (xmlNode* a : i.elements("a")) {
    if (!keep(a)) continue;
    // An anchor without href yields nothing even when keep passes, as "//a[...]/@href" selects no
    // node for it.
    if (xmlAttr* href = find_attribute(a, "href")) out.push_back(reinterpret_cast<xmlNode*>(href));
  }
  return out;
}

}  // namespace

Nodes select_author(const Index& i) {
  return anchor_hrefs(i, [](const xmlNode* a) {
    // Matched as XPath's contains() does: case-sensitive and anywhere in the value, so
    // "/u?rel=author" passes and "?REL=author" does not.
    const xmlAttr* href = find_attribute(a, "href");
    return href != nullptr && contains(attribute_value(href), "?rel=author");
  });
}

Nodes select_publisher(const Index& i) {
  return anchor_hrefs(i, [](const xmlNode* a) { return has_token(a, "rel", "publisher"); });
}

Nodes select_nofollow(const Index& i) {
  return anchor_hrefs(i, [](const xmlNode* a) { return has_token(a, "rel", "nofollow"); });
}

Nodes select_notitle(const Index& i) {
  return anchor_hrefs(i, [](const xmlNode* a) { return find_attribute(a, "title") == nullptr; });
}

Nodes select_feeds(const Index& i) {
  Nodes out;
  // After the rel token test, type is trimmed, made single-spaced and lowered, as
  // AUDIT_LOWER(normalize-space(@type)) does. " application/RSS+xml " then matches, while
  // "application/atom+xml;x" does not.
  for (xmlNode* link : i.with_token("link", "rel", "alternate", Scope::kRoot)) {
    const xmlAttr* type = find_attribute(link, "type");
    if (type == nullptr) continue;
    const std::string media = ascii_lower(normalize_xpath_space(attribute_value(type)));
    if (media == "application/rss+xml" || media == "application/atom+xml") out.push_back(link);
  }
  return out;
}

// Mirrors "/html/head/meta/@charset": only a meta whose parent is head, whose parent is html,
// whose parent is the document node. Names are compared case-sensitively and must have no
// namespace. A meta in body or in a div is skipped.
Nodes select_head_charset(const Index& i) {
  const auto is_element = [](const xmlNode* node, const char* name) {
    return node != nullptr && node->type == XML_ELEMENT_NODE && node->ns == nullptr &&
           std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
  };
  Nodes out;
  for (xmlNode* meta : i.elements("meta")) {
    const xmlNode* head = meta->parent;
    if (!is_element(head, "head")) continue;
    const xmlNode* html = head->parent;
    if (!is_element(html, "html") || html->parent != reinterpret_cast<const xmlNode*>(i.doc())) {
      continue;
    }
    if (xmlAttr* charset = find_attribute(meta, "charset")) {
      out.push_back(reinterpret_cast<xmlNode*>(charset));
    }
  }
  return out;
}

}  // namespace queries

std::vector<const PageQuery*> all_page_queries() {
  using namespace queries;
  std::vector<const PageQuery*> all = {
      &kTitleTexts,  &kDescription, &kKeywords,  &kRobots, &kGoogle,        &kBing,
      &kYandex,      &kCanonical,   &kPublisher, &kAuthor, &kRdfBreadcrumb, &kMicrodataBreadcrumb,
      &kContentType, &kMetaCharset, &kBase,      &kLinks,  &kNofollowLinks, &kNotitleLinks,
      &kFeeds,       &kImages,      &kStrongs,   &kBs};
  // The six headings, h1 to h6, come after the fixed entries.
  for (const PageQuery& q : kHeadings) all.push_back(&q);
  return all;
}

std::vector<const PageQuery*> joined_text_queries() {
  using namespace queries;
  std::vector<const PageQuery*> joined = {&kStrongs};
  for (const PageQuery& q : kHeadings) joined.push_back(&q);
  return joined;
}

std::vector<const PageQuery*> crawl_page_queries() {
  using namespace queries;
  std::vector<const PageQuery*> read = {&kTitleTexts, &kDescription,   &kKeywords,
                                        &kCanonical,  &kRdfBreadcrumb, &kMicrodataBreadcrumb,
                                        &kBase};
  // The crawl list adds strong and h1 to h6 but not b.
  for (const PageQuery* q : joined_text_queries()) read.push_back(q);
  return read;
}

std::vector<std::string> run_strings(const PageQuery& query, const Index& index) {
  std::vector<std::string> out;
  for (const xmlNode* node : query.select(index)) out.push_back(node_string(node));
  return out;
}

}  // namespace audit::page
