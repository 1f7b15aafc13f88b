#include "scraper/cleaner.h"

#include <cstring>

#include "scraper/page_model.h"

namespace audit::page {

namespace {

bool dropped_element(const xmlNode* node) {
  const char* name = reinterpret_cast<const char*>(node->name);
  return name != nullptr && (std::strcmp(name, "script") == 0 || std::strcmp(name, "style") == 0);
}

}  // namespace

std::string clean_text(const xmlDoc* doc, size_t size_hint) {
  std::string out;
  if (doc == nullptr) return out;
  out.reserve(size_hint);
  // Iterative walk: hostile pages nest deep enough to overflow a recursion.
  const xmlNode* node = doc->children;
  while (node != nullptr) {
    bool descend = false;
    switch (node->type) {
      case XML_TEXT_NODE:
      case XML_CDATA_SECTION_NODE:
        if (node->content != nullptr) out += reinterpret_cast<const char*>(node->content);
        break;
      case XML_ELEMENT_NODE:
        descend = !dropped_element(node);
        break;
      default:  // comments, processing instructions, the document type
        break;
    }
    if (descend && node->children != nullptr) {
      node = node->children;
      continue;
    }
    while (node != nullptr && node->next == nullptr) {
      node = node->parent;
      if (node == nullptr || node->type == XML_HTML_DOCUMENT_NODE ||
          node->type == XML_DOCUMENT_NODE) {
        node = nullptr;
      }
    }
    if (node != nullptr) node = node->next;
  }
  return out;
}

std::string strip_html(std::string_view bytes,
                       const std::optional<std::string>& transport_charset) {
  Doc doc = parse_html(bytes, transport_charset);
  return clean_text(doc.get(), bytes.size());
}

}  // namespace audit::page
