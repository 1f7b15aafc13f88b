#include "scraper/page_index.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "scraper/page_model.h"

namespace audit::page {

namespace {

static_assert(std::is_sorted(Index::kNames.begin(), Index::kNames.end()));

// The slot of an indexed name in Index::kNames (sorted), or -1.
int slot_of(std::string_view name) {
  const auto& names = Index::kNames;
  const auto it = std::lower_bound(names.begin(), names.end(), name);
  return it != names.end() && *it == name ? static_cast<int>(it - names.begin()) : -1;
}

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
  const xmlNode* root = xmlDocGetRootElement(const_cast<xmlDoc*>(doc));
  for (xmlNode* top = doc->children; top != nullptr; top = top->next) {
    if (top->type != XML_ELEMENT_NODE) continue;
    for (xmlNode* node = top; node != nullptr; node = next_node(node, top, true)) {
      if (node->type == XML_ELEMENT_NODE && node->ns == nullptr && node->name != nullptr) {
        const int slot = slot_of(reinterpret_cast<const char*>(node->name));
        if (slot < 0) continue;
        by_name_[slot].push_back(node);
        if (top == root) root_by_name_[slot].push_back(node);
      }
    }
  }
}

const Nodes& Index::elements(std::string_view name, Scope scope) const {
  if (doc_ == nullptr) throw std::runtime_error("no parsed page");
  const int slot = slot_of(name);
  if (slot < 0) throw std::logic_error("not an indexed element name: " + std::string(name));
  return scope == Scope::kRoot ? root_by_name_[slot] : by_name_[slot];
}

Nodes Index::where(std::string_view name, const char* attr, std::string_view value,
                   Scope scope) const {
  Nodes out;
  for (xmlNode* element : elements(name, scope)) {
    if (attribute_equals(element, attr, value)) out.push_back(element);
  }
  return out;
}

Nodes Index::attributes(std::string_view name, const char* attr, Scope scope) const {
  Nodes out;
  for (xmlNode* element : elements(name, scope)) {
    if (xmlAttr* a = find_attribute(element, attr)) out.push_back(reinterpret_cast<xmlNode*>(a));
  }
  return out;
}

Nodes Index::texts_below(std::string_view name, Scope scope) const {
  Nodes out;
  const xmlNode* outer = nullptr;  // the last element whose texts were taken
  for (xmlNode* element : elements(name, scope)) {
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
