// The page model: libxml2 documents with one RAII owner each, the forgiving
// HTML parser for pages, the strict XML parser for service replies, and XPath
// evaluated from the root element. libxml2 never writes to stderr from here.
// Thread rule: a document is used by one thread at a time; initscraper (or
// ensure_xml_init) must have run before the first parse.
#pragma once

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "common/export.h"

namespace audit::page {

// A tree cut from this thread's TreeArena is left to the arena, which
// takes it whole when its scope ends; one of an arena whose scope has
// ended ends the process (tree_arena.h).
struct AUDIT_EXPORT DocFree {
  void operator()(xmlDoc* doc) const;
};
using Doc = std::unique_ptr<xmlDoc, DocFree>;

struct XPathObjectFree {
  void operator()(xmlXPathObject* obj) const { xmlXPathFreeObject(obj); }
};
using XPathObject = std::unique_ptr<xmlXPathObject, XPathObjectFree>;

// Runs xmlInitParser once per process; ends the process when the loaded
// libxml2 is not one supported_libxml accepts.
void ensure_xml_init();
// Whether the parse is written for libxml2 `version` (LIBXML_VERSION's
// count): 2.9.10 or a later 2.9, the bounds the build holds the headers to.
bool supported_libxml(int version);

// The attributes a page query reads (page_queries.h, and the Scraper's
// reads of content, src and alt): parse_html keeps no others in the tree.
inline constexpr std::array<std::string_view, 12> kQueriedAttributes = {
    "alt",  "charset", "content", "href",  "http-equiv", "itemtype",
    "name", "rel",     "src",     "title", "type",       "typeof"};

// Which elements a page's tree holds. kCrawl: only those the crawl's
// measures read (kCrawlElements; a div only with an itemtype, a span only
// with a typeof attribute, as the breadcrumb queries ask; a block element
// (element_kinds.h), br among them, only inside a heading or bold element,
// where it parts texts) and html, head, body, script, style and template;
// an anchor makes no node (its href, a node, an attribute and a text, took
// some 640 bytes of tree): parse_html hands the anchors' hrefs over as a
// list instead. Every text stays, under its nearest kept element (adjacent
// texts joined in one node). Where a block the tree drops stood between two
// texts that would touch, the text gets a blank, or, inside a title,
// heading, bold or breadcrumb element, an empty block stands there: the
// page's text and the texts of those elements read the same as in the
// whole tree.
enum class TreeElements { kAll, kCrawl };
// The attributes a crawl's tree keeps: those its queries and the Scraper's
// reads of them take (a link's href, a meta's name and content, ...).
inline constexpr std::array<std::string_view, 6> kCrawlAttributes = {"content", "href", "itemtype",
                                                                     "name",    "rel",  "typeof"};
// No b: the crawl reads the strong texts alone, and a page of unclosed <b>
// (a node for every three bytes) took 90 times its bytes. script, style and
// template: their texts are neither page text nor heading text.
inline constexpr std::array<std::string_view, 19> kCrawlElements = {
    "base", "body", "div",  "h1",     "h2",   "h3",     "h4",    "h5",       "h6",   "head",
    "html", "link", "meta", "script", "span", "strong", "style", "template", "title"};

// The options parse_html gives libxml2's HTML parser. No HTML_PARSE_NOBLANKS:
// white-space text nodes stay, as the bold and heading counts rely on them.
// XML_PARSE_HUGE (the HTML parser takes it too; libxml2 2.9 names no HTML_
// alias) lifts the nesting limit of 256, past which the parser silently
// dropped the rest of the page: old pages leave hundreds of <font> tags
// unclosed. The body cap bounds the page, and the tree grows with the page,
// not with its depth. HTML_PARSE_IGNORE_ENC: the page comes decoded.
inline constexpr int kHtmlParseOptions =
    HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
    HTML_PARSE_COMPACT | XML_PARSE_HUGE | HTML_PARSE_IGNORE_ENC;

// The most attributes one element of a page may have. libxml2 2.9 checks
// each attribute of an element against all the element's earlier ones, so
// an element takes time in the square of their number (80,000 on one
// element held a parse for seconds); a page with more is refused.
inline constexpr size_t kMaxAttributes = 256;

// An end tag that closes no open element (and a <body> tag) makes libxml2
// 2.9 look at every open element: many of them under deep nesting took
// time in their product. A page may make it look at this many open
// elements per byte and kStrayEndTagLooksFree more (about a second's
// work): a legacy guestbook of 10,000 entries, each leaving two elements
// open and carrying two stray end tags, takes some 200 million looks.
inline constexpr uint64_t kStrayEndTagLooksPerByte = 16;
inline constexpr uint64_t kStrayEndTagLooksFree = uint64_t{1} << 28;
constexpr uint64_t stray_end_tag_budget(size_t page_bytes) {
  return kStrayEndTagLooksPerByte * page_bytes + kStrayEndTagLooksFree;
}

// What a crawl's tree may take: this many bytes per byte of the page and
// kCrawlTreeFree more, as libxml2's allocator counts them (the tree arena's
// bytes handed out, or the thread's heap bytes without one): nodes, texts
// and libxml2's own records alike. Real pages take 1 to 3 (the Python and
// Qt manuals: at most 2.8). The blocks it keeps inside a heading or bold
// element to part its words, and their texts, are not counted: the whole
// tree holds them as well.
inline constexpr uint64_t kCrawlTreeBytesPerByte = 32;
inline constexpr uint64_t kCrawlTreeFree = uint64_t{1} << 20;
constexpr uint64_t crawl_tree_budget(size_t page_bytes) {
  return kCrawlTreeBytesPerByte * page_bytes + kCrawlTreeFree;
}

// A page the parse refuses because it passed one of the parse's limits;
// what() names the limit ("an element has more than 256 attributes").
class ParseRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses page bytes (recovering, no network, no error output), read in the
// charset page_charset.h chooses from the bytes and `transport_charset` (the
// reply's Content-Type charset). Returns nullptr when libxml2 makes no
// document or one without a root element (an empty text, white space or a
// comment alone). Throws ParseRefused, naming the limit, for a page past
// one: an element of more than kMaxAttributes attributes, stray end tags
// past stray_end_tag_budget, a kCrawl tree past crawl_tree_budget; and
// std::runtime_error when `stop` ended the parse, or what a handler threw
// (std::bad_alloc) once libxml2 has returned; std::bad_alloc when one of
// libxml2's own allocations failed (the tree it handed back is dropped).
// With kCrawl, the href of every anchor that has one, in document order
// (what "//a/@href" selects on the whole tree), goes to `hrefs` when given.
Doc parse_html(std::string_view bytes,
               const std::optional<std::string>& transport_charset = std::nullopt,
               TreeElements elements = TreeElements::kAll,
               std::vector<std::string>* hrefs = nullptr, std::stop_token stop = {});

// The encoding parse_html names to libxml2 for `utf8`, valid UTF-8: none
// (read as it is, no copy) unless its first four bytes could make libxml2
// guess another encoding, then "UTF-8". Both give the same document.
const char* utf8_label(std::string_view utf8);

// Parses a service reply as XML without entity substitution, DTD loading or
// network access. Throws std::runtime_error when it is not well-formed,
// std::bad_alloc when one of libxml2's allocations failed.
Doc parse_xml(std::string_view bytes);

// The nodes `expr` selects, in document order, with the root element as the
// context node; empty when it selects nothing or yields no node set. Throws
// std::runtime_error when `doc` is null (no parsed page) or has no root,
// std::bad_alloc when one of libxml2's allocations failed.
std::vector<xmlNode*> select(const xmlDoc* doc, const char* expr);

// The string values of the selected nodes (text nodes and attribute values).
std::vector<std::string> select_strings(const xmlDoc* doc, const char* expr);

// The string value of one node: a text node's text, an attribute's value,
// an element's text content. Throws std::bad_alloc when libxml2 could not
// allocate it.
std::string node_string(const xmlNode* node);

// The value of attribute `name`; none when the element has no such attribute.
std::optional<std::string> attribute(const xmlNode* element, const char* name);

// Like attribute(), but a missing attribute is a failure (std::runtime_error).
std::string required_attribute(const xmlNode* element, const char* name);

}  // namespace audit::page
