// The page's elements by name, in document order, from one walk of the parsed
// document. The scrapers' queries run on it instead of a full XPath walk each
// (a page takes some thirty queries); page_queries.h pairs every indexed query
// with the XPath expression it answers, and the tests and the fuzz target
// check that both select the same nodes.
// Thread rule: read-only after construction; valid while its document lives.
#pragma once

#include <libxml/tree.h>

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace audit::page {

using Nodes = std::vector<xmlNode*>;
using NodeSpan = std::span<xmlNode* const>;

// "//x" searches the whole document; ".//x" from the root element searches
// the root's subtree only (a recovered page can hold a second top-level
// element).
enum class Scope { kDocument, kRoot };

class Index {
 public:
  Index() = default;  // no parsed page: every query throws
  explicit Index(const xmlDoc* doc);

  const xmlDoc* doc() const { return doc_; }
  // The bytes of all text nodes of the document.
  size_t text_bytes() const { return text_bytes_; }

  // The element names the scrapers query; others are not indexed.
  static constexpr std::array<std::string_view, 16> kNames = {
      "a",  "b",  "base", "div",  "h1",   "h2",   "h3",     "h4",
      "h5", "h6", "img",  "link", "meta", "span", "strong", "title"};

  // //name. Throws std::runtime_error without a parsed page, and
  // std::logic_error for a name outside kNames.
  NodeSpan elements(std::string_view name, Scope scope = Scope::kDocument) const;
  // //name[@attr='value']
  Nodes where(std::string_view name, const char* attr, std::string_view value,
              Scope scope = Scope::kDocument) const;
  // //name[translate(@attr, A-Z, a-z)='value'], `value` in lower case.
  Nodes where_lower(std::string_view name, const char* attr, std::string_view value,
                    Scope scope = Scope::kDocument) const;
  // //name whose attr holds `token` (lower case) among its blank-separated
  // tokens, letter case ignored.
  Nodes with_token(std::string_view name, const char* attr, std::string_view token,
                   Scope scope = Scope::kDocument) const;
  // //name[.//text()[not(ancestor::script or ...style or ...template)]]: the
  // elements holding, at any depth, a text node no such element holds.
  Nodes with_text(std::string_view name) const;
  // //name/@attr (the attribute nodes)
  Nodes attributes(std::string_view name, const char* attr, Scope scope = Scope::kDocument) const;
  // //name//text(): each text node once, in document order.
  Nodes texts_below(std::string_view name, Scope scope = Scope::kDocument) const;

 private:
  int checked_slot(std::string_view name) const;
  // The elements `name` in `scope` that pass `keep`.
  template <typename Keep>
  Nodes filtered(std::string_view name, Scope scope, Keep keep) const;

  const xmlDoc* doc_ = nullptr;
  size_t text_bytes_ = 0;
  std::array<Nodes, kNames.size()> by_name_;  // whole document
  // Per element of by_name_: whether it holds a text node.
  std::array<std::vector<bool>, kNames.size()> has_text_;
  // The root element's subtree is one run of by_name_: [begin, end).
  std::array<std::pair<size_t, size_t>, kNames.size()> root_run_{};
};

// The attribute node `name` (no namespace) of an element; nullptr if absent.
xmlAttr* find_attribute(const xmlNode* element, const char* name);
// The string value of an attribute node.
std::string attribute_value(const xmlAttr* attr);
// //x[@attr=value] for one element.
bool attribute_equals(const xmlNode* element, const char* name, std::string_view value);
// Whether the attribute, split at XPath white space (blank, tab, CR, LF) and
// lower-cased (A to Z), holds `token` (lower case).
bool has_token(const xmlNode* element, const char* name, std::string_view token);

// One entry per element: its text nodes joined in document order (an
// element nested in another also stands in the outer one's entry; texts in
// script, style and template left out), with one blank where the start or
// end of a block (element_kinds.h: a <br>, a div, a p, a heading ...) stands
// between two pieces that would otherwise touch (no white space on either
// side), as in the page's text. The entries together hold at most `budget`
// bytes: once it is spent, later text is left out, so deep nesting cannot
// multiply a page's text. Linear in the size of the elements' subtrees.
std::vector<std::string> joined_texts(const Nodes& elements, size_t budget);

}  // namespace audit::page
