#include "scraper/cleaner.h"

#include "scraper/element_kinds.h"
#include "scraper/page_model.h"

namespace audit::page {

namespace {

std::string_view name_of(const xmlNode* node) {
  return node->name != nullptr ? reinterpret_cast<const char*>(node->name) : "";
}

void append_piece(std::string& out, std::string_view piece, bool& apart) {
  if (piece.empty()) return;
  if (blank_between(apart, out, piece)) out += ' ';
  apart = false;
  out += piece;
}

}  // namespace

std::string clean_text(const xmlDoc* doc, size_t size_hint) {
  std::string out;
  if (doc == nullptr) return out;
  out.reserve(size_hint);
  // Whether a block's edge stands between the text so far and the next piece.
  bool apart = false;
  // Iterative walk: hostile pages nest deep enough to overflow a recursion.
  const xmlNode* node = doc->children;
  while (node != nullptr) {
    bool descend = false;
    switch (node->type) {
      case XML_TEXT_NODE:
      case XML_CDATA_SECTION_NODE:
        if (node->content != nullptr) {
          append_piece(out, reinterpret_cast<const char*>(node->content), apart);
        }
        break;
      case XML_ELEMENT_NODE:
        descend = !is_hidden_text_element(name_of(node));
        if (descend && is_block_element(name_of(node))) apart = true;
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
      } else if (node->type == XML_ELEMENT_NODE && is_block_element(name_of(node))) {
        apart = true;  // the end of a block the walk leaves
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
