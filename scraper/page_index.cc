/*
 * Indexes a parsed libxml2 document in one depth-first walk. For each indexed element name it
 * keeps a list in document order, a flag per listed element for whether it holds text outside
 * script, style and template, and the run of the list that lies inside the root element. A query
 * finds the name's slot by binary search over kNames and then reads or filters that one list, so
 * it never walks the whole tree. The free helpers read namespace-less attributes, split token
 * lists and join element texts under a byte budget. Every stored pointer belongs to the document,
 * which must outlive the Index.
 */
#include "scraper/page_index.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <unordered_map>

#include "common/text.h"
#include "scraper/element_kinds.h"
#include "scraper/page_model.h"

namespace audit::page {

namespace {

// slot_of uses lower_bound, which needs kNames sorted, so a name added out of order fails the
// build instead of going unfound.
static_assert(std::is_sorted(Index::kNames.begin(), Index::kNames.end()));

// The slot of an indexed name in Index::kNames (sorted), or -1.
int slot_of(std::string_view name) {
  const auto& names = Index::kNames;
  const auto it = std::lower_bound(names.begin(), names.end(), name);
  // For example, "h1" lands at its own position 4 and returns 4. "p" lands on "span" at 13, which
  // differs, so it returns -1.
  return it != names.end() && *it == name ? static_cast<int>(it - names.begin()) : -1;
}

bool is_text(const xmlNode* node) {
  return node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE;
}

// Depth-first walk of `top`'s subtree without recursion (hostile pages nest
// as deep as they are long): enter(node) on the way down, leave(node) once
// its subtree is done.
template <typename Enter, typename Leave>
void walk(xmlNode* top, Enter enter, Leave leave) {
  xmlNode* node = top;
  while (true) {
    enter(node);
    if (node->type == XML_ELEMENT_NODE && node->children != nullptr) {
      node = node->children;
      continue;
    }
    while (true) {
      leave(node);
      // Stopping at `top` keeps the walk inside its subtree; top's siblings and parent are never
      // visited.
      if (node == top) return;
      if (node->next != nullptr) {
        node = node->next;
        break;
      }
      // Climbing up, the loop next leaves the parent, whose children are all done, and then tries
      // the parent's next sibling.
      node = node->parent;
    }
  }
}

// An element whose texts no reader sees (its own namespace-less name, as
// an XPath name test reads it).
bool hides_text(const xmlNode* node) {
  return node->type == XML_ELEMENT_NODE && node->ns == nullptr && node->name != nullptr &&
         is_hidden_text_element(reinterpret_cast<const char*>(node->name));
}

// A block (a line break among them), whose edges part the texts on their
// two sides, named as the page's text names it.
bool is_block(const xmlNode* node) {
  return node->type == XML_ELEMENT_NODE && node->name != nullptr &&
         is_block_element(reinterpret_cast<const char*>(node->name));
}

// XPath's white space, which normalize-space() removes.
bool is_xpath_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

Index::Index(const xmlDoc* doc) : doc_(doc) {
  // With no document nothing is indexed and doc_ stays null, so every query throws from
  // checked_slot.
  if (doc == nullptr) return;
  const xmlNode* root = xmlDocGetRootElement(const_cast<xmlDoc*>(doc));
  struct Open {
    const xmlNode* node;
    int slot;
    size_t at;
  };
  std::vector<Open> open;  // the indexed elements around the walk's position
  int hidden = 0;          // open script, style and template elements
  // Every top-level element is walked, not only the root, so that kDocument queries also cover a
  // second top-level element.
  for (xmlNode* top = doc->children; top != nullptr; top = top->next) {
    if (top->type != XML_ELEMENT_NODE) continue;
    if (top == root) {
      // Lists only grow, in document order, so the root's elements form one contiguous run. Its
      // begin is each list's size here and its end is the size after the walk. Without a root
      // element both stay 0 and kRoot queries return nothing.
      for (size_t s = 0; s < kNames.size(); ++s) root_run_[s].first = by_name_[s].size();
    }
    walk(
        top,
        [&](xmlNode* node) {
          if (is_text(node)) {
            if (node->content != nullptr) {
              // Hidden text is counted too, because this runs before the hidden check.
              text_bytes_ += std::strlen(reinterpret_cast<const char*>(node->content));
            }
            // The innermost open element; its ancestors learn it as it closes.
            if (!open.empty() && hidden == 0) has_text_[open.back().slot][open.back().at] = true;
            return;
          }
          if (node->type != XML_ELEMENT_NODE || node->ns != nullptr || node->name == nullptr) {
            return;
          }
          if (hides_text(node)) ++hidden;
          const int slot = slot_of(reinterpret_cast<const char*>(node->name));
          if (slot < 0) return;
          // `at` is the element's position in its list (pushed just below), so has_text_ can be
          // set by index while the element is open.
          open.push_back({node, slot, by_name_[slot].size()});
          by_name_[slot].push_back(node);
          has_text_[slot].push_back(false);
        },
        [&](xmlNode* node) {
          if (hides_text(node)) --hidden;
          // Non-indexed elements were never pushed, so only the innermost open indexed element is
          // matched here and popped.
          if (open.empty() || open.back().node != node) return;
          const bool text = has_text_[open.back().slot][open.back().at];
          open.pop_back();
          // Passing the flag to the next open element on close marks every indexed ancestor. In
          // <div><span>x</span></div> the text marks the span, and the span's close marks the div.
          if (text && !open.empty()) has_text_[open.back().slot][open.back().at] = true;
        });
    if (top == root) {
      for (size_t s = 0; s < kNames.size(); ++s) root_run_[s].second = by_name_[s].size();
    }
  }
}

int Index::checked_slot(std::string_view name) const {
  if (doc_ == nullptr) throw std::runtime_error("no parsed page");
  const int slot = slot_of(name);
  if (slot < 0) throw std::logic_error("not an indexed element name: " + std::string(name));
  return slot;
}

NodeSpan Index::elements(std::string_view name, Scope scope) const {
  const int slot = checked_slot(name);
  const Nodes& all = by_name_[slot];
  if (scope == Scope::kDocument) return all;
  const auto [begin, end] = root_run_[slot];
  return NodeSpan(all).subspan(begin, end - begin);
}

template <typename Keep>
Nodes Index::filtered(std::string_view name, Scope scope, Keep keep) const {
  Nodes out;
  for (xmlNode* element : elements(name, scope)) {
    if (keep(element)) out.push_back(element);
  }
  return out;
}

Nodes Index::where(std::string_view name, const char* attr, std::string_view value,
                   Scope scope) const {
  return filtered(name, scope, [&](const xmlNode* e) { return attribute_equals(e, attr, value); });
}

Nodes Index::where_lower(std::string_view name, const char* attr, std::string_view value,
                         Scope scope) const {
  return filtered(name, scope, [&](const xmlNode* e) {
    const xmlAttr* a = find_attribute(e, attr);
    // Only the attribute's value is lower-cased, so `value` must already be lower case or nothing
    // matches.
    return a != nullptr && ascii_lower(attribute_value(a)) == value;
  });
}

Nodes Index::with_token(std::string_view name, const char* attr, std::string_view token,
                        Scope scope) const {
  return filtered(name, scope, [&](const xmlNode* e) { return has_token(e, attr, token); });
}

// Reads the flags set during construction over the whole document; it has no root-scoped form.
Nodes Index::with_text(std::string_view name) const {
  const int slot = checked_slot(name);
  Nodes out;
  for (size_t i = 0; i < by_name_[slot].size(); ++i) {
    if (has_text_[slot][i]) out.push_back(by_name_[slot][i]);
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
    // Elements come in document order, so an element's descendants follow it directly, and
    // checking ancestry against only the last taken element is enough. In <div A><div
    // B/></div><div C/>, B lies in A and is skipped, while C is taken and becomes the new outer.
    for (const xmlNode* p = element->parent; p != nullptr && outer != nullptr; p = p->parent) {
      if (p == outer) {
        nested = true;
        break;
      }
    }
    if (nested) continue;
    outer = element;
    walk(
        element,
        [&](xmlNode* node) {
          // Texts inside script, style and template are kept here.
          if (node != element && is_text(node)) out.push_back(node);
        },
        [](xmlNode*) {});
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
  // A single text child is returned as it stands; any other child layout goes through node_string.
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

bool has_token(const xmlNode* element, const char* name, std::string_view token) {
  const xmlAttr* a = find_attribute(element, name);
  if (a == nullptr) return false;
  const std::string value = attribute_value(a);
  size_t i = 0;
  while (i < value.size()) {
    while (i < value.size() && is_xpath_space(value[i])) ++i;
    const size_t start = i;
    while (i < value.size() && !is_xpath_space(value[i])) ++i;
    // i > start skips the empty piece that trailing blanks leave. For example, " Nav  main " with
    // token "nav" matches on its first piece.
    if (i > start && iequals(std::string_view(value).substr(start, i - start), token)) return true;
  }
  return false;
}

std::vector<std::string> joined_texts(const Nodes& elements, size_t budget) {
  std::vector<std::string> out(elements.size());
  std::unordered_map<const xmlNode*, size_t> entry;
  entry.reserve(elements.size());
  for (size_t i = 0; i < elements.size(); ++i) entry.emplace(elements[i], i);
  std::vector<bool> done(elements.size(), false);
  // The block edges walked so far, and their count at each entry's last
  // text piece (or its start): an entry met an edge since then where the
  // two differ.
  uint64_t edges = 0;
  std::vector<uint64_t> edges_seen(elements.size(), 0);
  std::vector<size_t> open;  // entries whose element encloses the walk's position
  int hidden = 0;            // open script, style and template elements
  const auto part = [&](const xmlNode* node) {
    if (hidden == 0 && is_block(node)) ++edges;
  };
  for (size_t i = 0; i < elements.size(); ++i) {
    // Skipping elements already walked inside an enclosing one walks each subtree once. The inner
    // entries were filled during the outer walk.
    if (done[i]) continue;  // walked with an enclosing element
    walk(
        elements[i],
        [&](xmlNode* node) {
          if (hides_text(node)) ++hidden;
          if (is_text(node)) {
            if (budget == 0 || hidden > 0 || node->content == nullptr) return;
            const std::string_view text(reinterpret_cast<const char*>(node->content));
            if (text.empty()) return;
            // A piece is appended to every open entry, so nesting spends the budget once per
            // level. With budget 10, "hello" inside two nested entries spends 5 and then 5, and
            // the next text finds 0 and is skipped.
            for (size_t e : open) {
              const bool blank = blank_between(edges_seen[e] != edges, out[e], text);
              edges_seen[e] = edges;
              // A piece that does not fit is not cut: the budget is zeroed and nothing more is
              // added.
              if (text.size() + blank > budget) {
                budget = 0;  // spent: every later text is left out at once
                return;
              }
              if (blank) out[e] += ' ';
              out[e] += text;
              budget -= text.size() + blank;
            }
            return;
          }
          // Block starts count as edges on the way down and block ends on the way up; blocks
          // inside hidden elements count as neither.
          part(node);
          const auto it = entry.find(node);
          if (it == entry.end()) return;
          open.push_back(it->second);
          // This is set after part(), so the element's own opening edge does not count as an edge
          // between its pieces.
          edges_seen[it->second] = edges;
          done[it->second] = true;
        },
        [&](xmlNode* node) {
          if (hides_text(node)) --hidden;
          if (!open.empty() && elements[open.back()] == node) open.pop_back();
          part(node);
        });
  }
  return out;
}

}  // namespace audit::page
