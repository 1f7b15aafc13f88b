// The page's elements by name, in document order, from one walk of the parsed
// document. The scrapers' queries run on it instead of a full XPath walk each
// (a page takes some thirty queries); page_queries.h pairs every indexed query
// with the XPath expression it answers, and the tests and the fuzz target
// check that both select the same nodes.
// Thread rule: read-only after construction; valid while its document lives.
#pragma once

#include <libxml/tree.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace audit::page {

using Nodes = std::vector<xmlNode*>;

// "//x" searches the whole document; ".//x" from the root element searches
// the root's subtree only (a recovered page can hold a second top-level
// element).
enum class Scope { kDocument, kRoot };

class Index {
 public:
  Index() = default;  // no parsed page: every query throws
  explicit Index(const xmlDoc* doc);

  const xmlDoc* doc() const { return doc_; }

  // The element names the scrapers query; others are not indexed.
  static constexpr std::array<std::string_view, 16> kNames = {
      "a",  "b",  "base", "div",  "h1",   "h2",   "h3",     "h4",
      "h5", "h6", "img",  "link", "meta", "span", "strong", "title"};

  // //name. Throws std::runtime_error without a parsed page, and
  // std::logic_error for a name outside kNames.
  const Nodes& elements(std::string_view name, Scope scope = Scope::kDocument) const;
  // //name[@attr='value']
  Nodes where(std::string_view name, const char* attr, std::string_view value,
              Scope scope = Scope::kDocument) const;
  // //name/@attr (the attribute nodes)
  Nodes attributes(std::string_view name, const char* attr, Scope scope = Scope::kDocument) const;
  // //name//text(): each text node once, in document order.
  Nodes texts_below(std::string_view name, Scope scope = Scope::kDocument) const;

 private:
  const xmlDoc* doc_ = nullptr;
  std::array<Nodes, kNames.size()> by_name_;       // whole document
  std::array<Nodes, kNames.size()> root_by_name_;  // the root element's subtree
};

// The attribute node `name` (no namespace) of an element; nullptr if absent.
xmlAttr* find_attribute(const xmlNode* element, const char* name);
// The string value of an attribute node.
std::string attribute_value(const xmlAttr* attr);
// //x[@attr=value] for one element.
bool attribute_equals(const xmlNode* element, const char* name, std::string_view value);

}  // namespace audit::page
