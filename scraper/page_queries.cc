#include "scraper/page_queries.h"

#include <cstring>

#include "common/text.h"
#include "scraper/page_model.h"

namespace audit::page {

namespace queries {

namespace {

// The href attribute nodes of the anchors that pass `keep`.
template <typename Keep>
Nodes anchor_hrefs(const Index& i, Keep keep) {
  Nodes out;
  for (xmlNode* a : i.elements("a")) {
    if (!keep(a)) continue;
    if (xmlAttr* href = find_attribute(a, "href")) out.push_back(reinterpret_cast<xmlNode*>(href));
  }
  return out;
}

}  // namespace

Nodes select_author(const Index& i) {
  return anchor_hrefs(i, [](const xmlNode* a) {
    const xmlAttr* href = find_attribute(a, "href");
    return href != nullptr && contains(attribute_value(href), "?rel=author");
  });
}

Nodes select_nofollow(const Index& i) {
  return anchor_hrefs(i, [](const xmlNode* a) { return attribute_equals(a, "rel", "nofollow"); });
}

Nodes select_notitle(const Index& i) {
  return anchor_hrefs(i, [](const xmlNode* a) { return find_attribute(a, "title") == nullptr; });
}

Nodes select_content_type(const Index& i) {
  Nodes out;
  for (xmlNode* meta : i.elements("meta", Scope::kRoot)) {
    const xmlAttr* equiv = find_attribute(meta, "http-equiv");
    // translate() lower-cases A to Z only, as ascii_lower does.
    if (equiv != nullptr && ascii_lower(attribute_value(equiv)) == "content-type") {
      out.push_back(meta);
    }
  }
  return out;
}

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
      &kTitleTexts,  &kDescription, &kKeywords,    &kRobots, &kGoogle,        &kBing,
      &kYandex,      &kCanonical,   &kPublisher,   &kAuthor, &kRdfBreadcrumb, &kMicrodataBreadcrumb,
      &kContentType, &kMetaCharset, &kBase,        &kLinks,  &kNofollowLinks, &kNotitleLinks,
      &kFeeds,       &kImages,      &kStrongTexts, &kBTexts};
  for (const PageQuery& q : kHeadingTexts) all.push_back(&q);
  return all;
}

std::vector<std::string> run_strings(const PageQuery& query, const Index& index) {
  std::vector<std::string> out;
  for (const xmlNode* node : query.select(index)) out.push_back(node_string(node));
  return out;
}

}  // namespace audit::page
