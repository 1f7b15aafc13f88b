#include "scraper/page_index.h"

#include <cstring>
#include <stdexcept>

#include "scraper/page_model.h"

namespace audit::page {

namespace {

const Nodes kNone;

bool is_text(const xmlNode* node) {
  return node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE;
}

// The next node of a depth-first walk below `top`, skipping the children of
// `node` when `descend` is false.
xmlNode* next_node(xmlNode* node, const xmlNode* top, bool descend) {
  if (descend && node->children != nullptr && node->type == XML_ELEMENT_NODE) {
    return node->children;
  }
  while (node != nullptr && node != top) {
    if (node->next != nullptr) return node->next;
    node = node->parent;
  }
  return nullptr;
}

}  // namespace

Index::Index(const xmlDoc* doc) : doc_(doc) {
  if (doc == nullptr) return;
  for (xmlNode* top = doc->children; top != nullptr; top = top->next) {
    if (top->type != XML_ELEMENT_NODE) continue;
    for (xmlNode* node = top; node != nullptr; node = next_node(node, top, true)) {
      if (node->type == XML_ELEMENT_NODE && node->ns == nullptr && node->name != nullptr) {
        by_name_[reinterpret_cast<const char*>(node->name)].push_back(node);
      }
    }
  }
}

const Nodes& Index::elements(std::string_view name) const {
  if (doc_ == nullptr) throw std::runtime_error("no parsed page");
  auto it = by_name_.find(std::string(name));
  return it == by_name_.end() ? kNone : it->second;
}

Nodes Index::where(std::string_view name, const char* attr, std::string_view value) const {
  Nodes out;
  for (xmlNode* element : elements(name)) {
    if (attribute_equals(element, attr, value)) out.push_back(element);
  }
  return out;
}

Nodes Index::attributes(std::string_view name, const char* attr) const {
  Nodes out;
  for (xmlNode* element : elements(name)) {
    if (xmlAttr* a = find_attribute(element, attr)) out.push_back(reinterpret_cast<xmlNode*>(a));
  }
  return out;
}

Nodes Index::texts_below(std::string_view name) const {
  Nodes out;
  const xmlNode* outer = nullptr;  // the last element whose texts were taken
  for (xmlNode* element : elements(name)) {
    // A nested element's texts were taken with its ancestor's.
    bool nested = false;
    for (const xmlNode* p = element->parent; p != nullptr && outer != nullptr; p = p->parent) {
      if (p == outer) {
        nested = true;
        break;
      }
    }
    if (nested) continue;
    outer = element;
    for (xmlNode* node = element->children; node != nullptr;
         node = next_node(node, element, true)) {
      if (is_text(node)) out.push_back(node);
    }
  }
  return out;
}

xmlAttr* find_attribute(const xmlNode* element, const char* name) {
  for (xmlAttr* a = element->properties; a != nullptr; a = a->next) {
    if (a->ns == nullptr && std::strcmp(reinterpret_cast<const char*>(a->name), name) == 0) {
      return a;
    }
  }
  return nullptr;
}

std::string attribute_value(const xmlAttr* attr) {
  const xmlNode* text = attr->children;
  if (text == nullptr) return std::string();
  if (text->next == nullptr && text->type == XML_TEXT_NODE && text->content != nullptr) {
    return reinterpret_cast<const char*>(text->content);
  }
  return node_string(reinterpret_cast<const xmlNode*>(attr));
}

bool attribute_equals(const xmlNode* element, const char* name, std::string_view value) {
  const xmlAttr* a = find_attribute(element, name);
  if (a == nullptr) return false;
  const xmlNode* text = a->children;
  if (text != nullptr && text->next == nullptr && text->type == XML_TEXT_NODE &&
      text->content != nullptr) {
    return value == reinterpret_cast<const char*>(text->content);
  }
  return attribute_value(a) == value;
}

}  // namespace audit::page
