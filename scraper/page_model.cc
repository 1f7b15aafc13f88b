#include "scraper/page_model.h"

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlversion.h>
#include <libxml/xpathInternals.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string_view>

#include "scraper/element_kinds.h"
#include "scraper/page_charset.h"
#include "scraper/page_index.h"
#include "scraper/tree_arena.h"

// What the parse takes from libxml2 2.9 beyond its documented interface,
// in one place (the build refuses other series; PageQueriesTest's golden
// test holds the crawl's tree to libxml2's own htmlReadMemory):
// - read_html repeats htmlReadMemory's steps (htmlDoRead): a parser
//   context, the HTML handlers, htmlCtxtUseOptions, ctxt->html = 1, the
//   named encoding switched to and written to ctxt->input->encoding,
//   htmlParseDocument, the document taken from ctxt->myDoc. Its input is
//   read through a callback a few kilobytes at a time, as libxml2 reads a
//   file: the same document as from memory, and a point between two reads
//   where the parse can be ended (the callback reports the end of input).
//   libxml2 reads on when fewer than 250 bytes are left before a tag, an
//   attribute or a named reference, and within a long text, comment or
//   attribute value once it reaches the end; but it steps over a character
//   reference's opening ("&#", "&#x", the "#" after a "&") without reading
//   on: in an attribute value longer than that look-ahead, a piece that
//   ends there ends the value, and the rest of the tag is read as text. No
//   piece ends there (piece_end).
// - The HTML parser collects a start tag's attributes in ctxt->atts, whose
//   room (ctxt->maxatts, in pointers, two per attribute) doubles whenever a
//   tag outgrows it and never shrinks during a parse.
// - An unnamed input is read as UTF-8 unless its first four bytes suggest
//   another encoding; HTML_PARSE_IGNORE_ENC stops a meta charset from
//   switching it (utf8_label).
// - The HTML parser pushes an element's name (ctxt->nameNr counts them)
//   before it calls startElement and pops it after endElement, and calls
//   endElement for every name it pops, implied ones included; once
//   startElement returns it reads the innermost name anew (ctxt->name).
// - The tree is built by xmlSAX2StartElement and xmlSAX2EndElement alone
//   (ctxt->node): skipping both for an element leaves its texts to the
//   nearest element made; the blank-text test reads ctxt->node only where
//   skipping cannot change its answer.
// - An end tag whose name is not open raises XML_ERR_TAG_NAME_MISMATCH
//   ("Unexpected end tag", the name in str1, no str2) through the thread's
//   structured error handler and is then dropped; names popped in that
//   handler (nameTab, nameNr, name; endElement first) are closed as
//   htmlAutoCloseOnClose closes them, and the content loop reads on from
//   the new innermost name. An end tag whose name is open under a name of a
//   higher end priority (htmlEndPriority: div, td, th, tr, thead, tbody,
//   tfoot, table, head, body, html) raises XML_ERR_TAG_NAME_MISMATCH
//   ("Opening and ending tag mismatch", the innermost name in str2) and is
//   dropped the same way. One open under names of no higher priority is
//   closed, and raises that error before it pops each inline name above.
// - Before a start tag the HTML parser closes the innermost names that tag
//   ends by its table (htmlAutoClose), calling endElement for each, then
//   pushes the new name and calls startElement; between the two only errors
//   come. The input is then at the tag's "<" (the content loop looks ahead)
//   or just past its name (the start tag's own parse). nameTab grows by
//   xmlRealloc, nameMax counting its room.
// - The HTML parser reads an end tag whole (to its ">") before it ends any
//   element for it or raises an error about it; past its name and blanks,
//   anything but ">" raises XML_ERR_GT_REQUIRED there and is skipped to the
//   next ">" or the input's end. An end tag of html, body or head, after it
//   dropped a misplaced start tag of those (ctxt->depth), is dropped without
//   an error or event. It calls characters and cdataBlock with the input at
//   the text's end, comment and processingInstruction past their end, and
//   startElement at the tag's ">" or "/>". Its input's consumed + (cur -
//   base) counts what it has read, and the bytes of the tag it is at stay in
//   the buffer.
// - xmlSAX2Characters appends a text to ctxt->node, joined to its last
//   child when that is a text.
// - The HTML parser takes XML_PARSE_HUGE (there is no HTML_ alias).
// - libxml2 allocates through xmlMemSetup's functions, set before
//   xmlInitParser; a thread's global state is malloc'd outside them, its
//   last error (xmlResetLastError) is not (tree_arena.h).
// The versions the parse is written for, as LIBXML_VERSION counts them:
// the headers and the loaded library both.
#define AUDIT_LIBXML_FIRST 20910
#define AUDIT_LIBXML_PAST 21000
#if LIBXML_VERSION < AUDIT_LIBXML_FIRST || LIBXML_VERSION >= AUDIT_LIBXML_PAST
#error "the page parse is written for libxml2 2.9 (2.9.10 or later)"
#endif

namespace audit::page {

namespace {

// No XML_PARSE_NOENT, XML_PARSE_DTDLOAD or XML_PARSE_HUGE: outside replies
// get no entity expansion, no external subset and libxml2's size limits.
constexpr int kXmlOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

struct ContextFree {
  void operator()(xmlXPathContext* ctx) const { xmlXPathFreeContext(ctx); }
};

void silent_error(void*, xmlError*) {}
void silent_generic(void*, const char*, ...) {}

// Encoding and I/O errors bypass the parser options and go to libxml2's
// generic channel (standard error), which is per thread: mute it on every
// thread that parses.
void quiet_thread() {
  thread_local bool quiet = false;
  if (quiet) return;
  ensure_xml_init();
  xmlSetGenericErrorFunc(nullptr, silent_generic);
  xmlSetStructuredErrorFunc(nullptr, silent_error);
  quiet = true;
}

int checked_length(std::string_view bytes) {
  if (bytes.size() > static_cast<size_t>(INT_MAX)) {
    throw std::runtime_error("text too large to parse");
  }
  return static_cast<int>(bytes.size());
}

std::string take_xml_string(xmlChar* s) {
  if (s == nullptr) return std::string();
  std::string out(reinterpret_cast<const char*>(s));
  xmlFree(s);
  return out;
}

bool is_queried_attribute(std::string_view name) {
  return std::find(kQueriedAttributes.begin(), kQueriedAttributes.end(), name) !=
         kQueriedAttributes.end();
}

bool is_crawl_attribute(std::string_view name) {
  return std::find(kCrawlAttributes.begin(), kCrawlAttributes.end(), name) !=
         kCrawlAttributes.end();
}

// What a crawl's tree does with an element of a name.
enum class Keep : signed char {
  kUnknown,
  kNever,
  kAlways,
  kTitle,
  kWithItemtype,
  kWithTypeof,
  kHrefOnly,
  kJoined,  // a heading or bold element, whose texts are joined
  kHidden   // script, style, template: no text in it is read
};

// The name libxml2 gives the node of an element named `name`: a prefix
// before the first ":" goes ("l:p" is a p), unless the name begins or ends
// with it (xmlSplitQName).
std::string_view node_name(std::string_view name) {
  const size_t colon = name.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == name.size()) return name;
  return name.substr(colon + 1);
}

bool is_block_node(std::string_view name) { return is_block_element(node_name(name)); }

bool is_heading_name(std::string_view name) {
  return name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6';
}

bool is_heading_node(std::string_view name) { return is_heading_name(node_name(name)); }

Keep crawl_keep(std::string_view full_name) {
  const std::string_view name = node_name(full_name);
  if (name == "title") return Keep::kTitle;
  if (name == "a") return Keep::kHrefOnly;
  if (is_hidden_text_element(name)) return Keep::kHidden;
  if (name == "strong" || is_heading_name(name)) return Keep::kJoined;
  if (name == "div") return Keep::kWithItemtype;
  if (name == "span") return Keep::kWithTypeof;
  return std::find(kCrawlElements.begin(), kCrawlElements.end(), name) != kCrawlElements.end()
             ? Keep::kAlways
             : Keep::kNever;
}

// Answers by name, remembered: libxml2 interns a parse's element and
// attribute names, so one name comes back as one pointer.
template <typename T>
class ByName {
 public:
  explicit ByName(T (*answer)(std::string_view)) : answer_(answer) {}
  T operator()(const xmlChar* name) {
    Slot& slot = slots_[(reinterpret_cast<uintptr_t>(name) >> 3) % slots_.size()];
    if (slot.name != name) slot = {name, answer_(reinterpret_cast<const char*>(name))};
    return slot.value;
  }

 private:
  T (*answer_)(std::string_view);
  struct Slot {
    const xmlChar* name = nullptr;
    T value{};
  };
  std::array<Slot, 64> slots_{};
};

// The attribute's pair in `atts`, or none.
const xmlChar** find_attribute(const xmlChar** atts, std::string_view wanted) {
  for (size_t i = 0; atts != nullptr && atts[i] != nullptr; i += 2) {
    if (reinterpret_cast<const char*>(atts[i]) == wanted) return atts + i;
  }
  return nullptr;
}

bool has_attribute(const xmlChar** atts, std::string_view wanted) {
  return find_attribute(atts, wanted) != nullptr;
}

// Why a parse ended before the page did.
enum class Cut : signed char { kNone, kAttributes, kStopped, kNesting, kTree, kFailed };

// A parse's own state, reached from libxml2's context (its _private field).
struct ParseState {
  ParseState(TreeElements elements, std::vector<std::string>* hrefs, std::string_view page,
             std::stop_token stop)
      : pruning(elements == TreeElements::kCrawl),
        queried_attribute(pruning ? is_crawl_attribute : is_queried_attribute),
        holds_left(kHoldsPerByte * page.size() + kHoldsFree),
        hrefs(hrefs),
        unread(page),
        stop(std::move(stop)),
        scan_budget(stray_end_tag_budget(page.size())),
        tree_start(TreeArena::bytes_on_thread()),
        tree_budget(crawl_tree_budget(page.size())) {}

  // The elements a page may have held open (see keep_open): libxml2 ends a
  // b element held and put back at every paragraph's start tag again, so a
  // run of open b elements before a run of paragraphs was held in their
  // product. Past these the parse ends them where libxml2 does.
  static constexpr uint64_t kHoldsPerByte = 1;
  static constexpr uint64_t kHoldsFree = 4096;

  // Element ends between two checks of the stop and the tree's bytes: once
  // libxml2 has read the whole page it closes the elements left open, and no
  // read comes to ask (two million of them took seconds).
  static constexpr uint32_t kEndsPerCheck = 4096;

  // A crawl's tree: for each open element, by its depth in libxml2's stack
  // of open names, whether it was kept (kDropped, kKept, kKeptRead), so
  // that its end closes a node only when one was made.
  const bool pruning;
  ByName<bool> queried_attribute;
  std::vector<const xmlChar*> queried;  // the attribute pairs handed on
  ByName<Keep> keep{crawl_keep};
  ByName<bool> block{is_block_node};
  ByName<bool> heading{is_heading_node};
  std::vector<char> kept;
  // Elements libxml2 closed before a start tag that browsers keep inside
  // them, innermost first, with their depth: their nodes stay open until the
  // new element's start puts them back (see keep_open).
  struct Held {
    const xmlChar* name;
    int depth;
  };
  std::vector<Held> held;
  uint64_t holds_left;
  // Set while the parse itself ends a heading (at a heading's tag), which
  // is never held.
  bool ending_heading = false;
  // Where the parse had read to at its last event, as an offset in its
  // input, and the name of the end tag read since then whose element
  // libxml2 is ending, with the elements open above it: the ends at that
  // place are the tag's until its element's own; any later one there comes
  // from the next start tag. Empty when no end tag is being applied.
  uint64_t read_at_event = 0;
  std::string end_tag;
  // Where libxml2 last found no ">" after an end tag's name and blanks.
  uint64_t end_tag_error_at = UINT64_MAX;
  // Open title elements: a title's first text is its value, so whatever a
  // title holds stays as it is.
  int in_title = 0;
  // Open heading and bold elements: a block (a line break too) in them stays.
  int in_joined = 0;
  // Open breadcrumb elements, whose texts a query reads too.
  int in_read = 0;
  // Open script, style and template elements.
  int hidden = 0;
  // The page's text so far (outside hidden elements) as the tree holds it:
  // whether a block's edge that the tree does not hold stands after it, and
  // whether its last character is no white space.
  bool apart = false;
  bool touching = false;
  std::vector<std::string>* hrefs;  // a crawl's anchors' hrefs; may be none

  std::string_view unread;  // the page bytes not handed to libxml2 yet
  std::stop_token stop;
  xmlParserCtxt* ctxt = nullptr;
  Cut cut = Cut::kNone;
  std::exception_ptr failure;  // what a handler threw (Cut::kFailed)
  // libxml2's walks of its stack of open names (see end_tag_scan), and
  // where the last was counted.
  uint64_t scanned = 0;
  const uint64_t scan_budget;
  uint64_t scanned_at = UINT64_MAX;
  // Whether libxml2 drops the heading end tag it is applying (see
  // drops_heading_end_tag), and where that tag was read: its error comes
  // once for each inline element it closes on its way down to the heading,
  // all at that place, and the answer cannot change between them.
  uint64_t heading_verdict_at = UINT64_MAX;
  bool heading_end_dropped = false;
  // What libxml2 held on this thread when the parse began, and how much
  // more a crawl's tree may take.
  const int64_t tree_start;
  const uint64_t tree_budget;
  // The bytes of the blocks a crawl's tree keeps inside a heading or bold
  // element only to part its words, and of their texts: the page audit's
  // tree holds them as well, so they do not count against the bound.
  int64_t parting_bytes = 0;
  uint32_t ends = 0;

  // The one place the parse asks whether to stop.
  bool stop_asked() const { return stop.stop_requested(); }

  // Whether a crawl's tree has passed its bound: its arena's bytes (or, on
  // the heap, this thread's) since the parse began, texts, comments and
  // libxml2's own records included.
  bool tree_too_large() const {
    return pruning && TreeArena::bytes_on_thread() - tree_start - parting_bytes >
                          static_cast<int64_t>(tree_budget);
  }

  // The checks of a read (also every kEndsPerCheck element ends): the stop,
  // and the crawl's tree's bound.
  void check() {
    if (cut != Cut::kNone) return;
    if (tree_too_large()) {
      cut = Cut::kTree;
    } else if (stop_asked()) {
      cut = Cut::kStopped;
    }
  }

  // Ends the parse from a handler: libxml2 stops reading and raises no more
  // errors (not from the read callback, whose buffer this frees).
  void halt() {
    if (cut != Cut::kNone && ctxt != nullptr && ctxt->instate != XML_PARSER_EOF) {
      xmlStopParser(ctxt);
    }
  }

  // Runs a handler's body: no exception crosses libxml2's C frames. One
  // is kept and the parse ended; read_html throws it once libxml2 returned.
  template <typename F>
  void contained(F&& body) noexcept {
    try {
      body();
    } catch (...) {
      if (cut == Cut::kNone || cut == Cut::kFailed) {
        cut = Cut::kFailed;
        if (failure == nullptr) failure = std::current_exception();
      }
    }
  }
};

// How far libxml2 has read its input, as an offset from its start.
uint64_t read_offset(const xmlParserCtxt* ctxt) {
  const xmlParserInput* in = ctxt->input;
  if (in == nullptr || in->base == nullptr || in->cur == nullptr) return 0;
  return in->consumed + static_cast<uint64_t>(in->cur - in->base);
}

// An event other than an element's end: the parse read up to here, and no
// end tag is being applied.
void note_event(ParseState& state) {
  if (state.ctxt == nullptr) return;
  state.read_at_event = read_offset(state.ctxt);
  state.end_tag.clear();
}

bool is_name_char(xmlChar c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' ||
         c == '-' || c == '_' || c == '.';
}

// An end tag libxml2 drops after it dropped a misplaced start tag of its
// name, and at which browsers close nothing: it ends no element here.
bool is_document_end_tag(std::string_view name) {
  return name == "html" || name == "body" || name == "head";
}

// At an element's end, or libxml2's error for an end tag: the end tag read
// last, if libxml2 read one since the last event. libxml2 reads an end tag
// whole before it ends an element or raises an error for it, so the tag
// ends where its input stands: "</", the name, blanks, then the ">" just
// before the input, or where libxml2 raised its error for a tag with more
// (it then skips to the next ">", or to the page's end). Before the tag it
// may have read bytes that made no event, some holding "</" (a misplaced
// body's attributes, a dropped end tag, a misplaced document type's
// literals): the tag is the first "</" after the last ">" before the
// input's last byte (its name and what follows hold no ">"), and none when
// what stands there is not one. Each byte is looked at once.
void note_end(ParseState& state) {
  const xmlParserCtxt* ctxt = state.ctxt;
  const xmlParserInput* in = ctxt != nullptr ? ctxt->input : nullptr;
  if (in == nullptr || in->base == nullptr || in->cur == nullptr) return;
  const uint64_t at = read_offset(ctxt);
  if (at == state.read_at_event) return;
  const xmlChar* const floor =
      in->base + (std::clamp(state.read_at_event, in->consumed, at) - in->consumed);
  state.read_at_event = at;
  state.end_tag.clear();
  const bool closed = in->cur > floor && in->cur[-1] == '>';
  const xmlChar* const end = closed ? in->cur - 1 : in->cur;
  const xmlChar* p = end;
  while (p > floor && p[-1] != '>') --p;
  while (p + 1 < end && (p[0] != '<' || p[1] != '/')) ++p;
  if (p + 1 >= end) return;
  const xmlChar* const name = p + 2;
  const xmlChar* name_end = name;
  while (name_end < end && is_name_char(*name_end)) ++name_end;
  const xmlChar* after = name_end;
  while (after < end && IS_BLANK_CH(*after)) ++after;
  const uint64_t after_at = in->consumed + static_cast<uint64_t>(after - in->base);
  if (!(closed && after == end) && after_at != state.end_tag_error_at) return;
  const std::string tag = ascii_lower(
      std::string_view(reinterpret_cast<const char*>(name), static_cast<size_t>(name_end - name)));
  if (!is_document_end_tag(tag)) state.end_tag = tag;
}

// An end tag whose name is not the innermost open one makes libxml2 2.9
// look through its whole stack of open names (and a <body> tag too), and
// raise an error: deep nesting and many stray end tags took time in their
// product (40,000 of each, a quarter MB, held a parse for a minute). Each
// such error counts the stack's depth once per place in the page; past a
// budget the parse is ended at once.
void end_tag_scan(void* context, xmlError* error) {
  ParseState& state = *static_cast<ParseState*>(context);
  if (state.ctxt == nullptr || state.cut != Cut::kNone || error == nullptr ||
      error->domain != XML_FROM_HTML ||
      (error->code != XML_ERR_TAG_NAME_MISMATCH && error->code != XML_HTML_STRUCURE_ERROR)) {
    return;
  }
  const uint64_t at = read_offset(state.ctxt);
  if (at == state.scanned_at) return;
  state.scanned_at = at;
  state.scanned += static_cast<uint64_t>(std::max(state.ctxt->nameNr, 0));
  if (state.scanned > state.scan_budget) {
    state.cut = Cut::kNesting;
    state.halt();
  }
}

// libxml2's stack of open names (ctxt->nameTab, nameNr, nameMax, name),
// changed only by these three, as libxml2 changes it: the innermost name
// taken off, ended first (endElement) or not; a name pushed where
// make_room_for_names made room.
void pop_name(xmlParserCtxt* ctxt, bool end) {
  if (end && ctxt->sax != nullptr && ctxt->sax->endElement != nullptr) {
    ctxt->sax->endElement(ctxt->userData, ctxt->name);
  }
  ctxt->nameTab[--ctxt->nameNr] = nullptr;
  ctxt->name = ctxt->nameNr > 0 ? ctxt->nameTab[ctxt->nameNr - 1] : nullptr;
}

// False when the stack cannot grow.
bool make_room_for_names(xmlParserCtxt* ctxt, int extra) {
  if (ctxt->nameNr + extra <= ctxt->nameMax) return true;
  const int room = std::max(ctxt->nameMax * 2, ctxt->nameNr + extra);
  void* grown = xmlRealloc(const_cast<xmlChar**>(ctxt->nameTab),
                           static_cast<size_t>(room) * sizeof(ctxt->nameTab[0]));
  if (grown == nullptr) return false;
  ctxt->nameTab = static_cast<const xmlChar**>(grown);
  ctxt->nameMax = room;
  return true;
}

void push_name(xmlParserCtxt* ctxt, const xmlChar* name) {
  ctxt->nameTab[ctxt->nameNr++] = name;
  ctxt->name = name;
}

// Elements past which an end tag does not look for the heading it closes.
bool bounds_heading_scope(std::string_view name) {
  return name == "applet" || name == "caption" || name == "html" || name == "marquee" ||
         name == "object" || name == "table" || name == "td" || name == "template" || name == "th";
}

// Elements libxml2 ranks above a heading for closing (htmlEndPriority): an
// end tag does not close past one of them.
bool outranks_heading(std::string_view name) {
  return name == "body" || name == "div" || name == "head" || name == "html" || name == "table" ||
         name == "tbody" || name == "td" || name == "tfoot" || name == "th" || name == "thead" ||
         name == "tr";
}

// Whether libxml2 drops the heading end tag its error names, leaving every
// heading open: one of a level not open ("Unexpected end tag"), or one of a
// level open under an element it does not close past ("Opening and ending
// tag mismatch"; the same error, with nothing dropped, comes for each
// inline element it closes on its way down to the heading). The open names
// are looked through once per end tag, not once per error: under N open
// inline elements that took N*N/2 steps.
bool drops_heading_end_tag(ParseState& state, const xmlError* error) {
  if (error->domain != XML_FROM_HTML || error->code != XML_ERR_TAG_NAME_MISMATCH ||
      error->str1 == nullptr || error->message == nullptr ||
      !is_heading_name(node_name(error->str1))) {
    return false;
  }
  if (error->str2 == nullptr) return std::strncmp(error->message, "Unexpected end tag", 18) == 0;
  if (std::strncmp(error->message, "Opening and ending tag mismatch", 31) != 0) return false;
  const xmlParserCtxt* ctxt = state.ctxt;
  const uint64_t at = read_offset(ctxt);
  if (at == state.heading_verdict_at) return state.heading_end_dropped;
  state.heading_verdict_at = at;
  state.heading_end_dropped = false;
  for (int i = ctxt->nameNr - 1; i >= 0 && ctxt->nameTab[i] != nullptr; --i) {
    const char* name = reinterpret_cast<const char*>(ctxt->nameTab[i]);
    if (std::strcmp(name, error->str1) == 0) break;
    if (outranks_heading(name)) {
      state.heading_end_dropped = true;
      break;
    }
  }
  return state.heading_end_dropped;
}

// A heading's end tag (`<h2>Docs</h1>`, `<h2><div>Docs</h2>`) ends the
// heading that is open, as browsers read it. libxml2 drops the tag, and the
// heading ran on to the end of its parent (a form's options and a style
// block in it) or of the page. Called on libxml2's error for that tag,
// before the parse reads on: the names above the heading and the heading are
// popped, each ended, as libxml2 pops the names an end tag closes.
void close_open_heading(ParseState& state, const xmlError* error) {
  xmlParserCtxt* ctxt = state.ctxt;
  if (ctxt == nullptr || state.cut != Cut::kNone || error == nullptr ||
      !drops_heading_end_tag(state, error)) {
    return;
  }
  int heading = ctxt->nameNr - 1;
  for (; heading >= 0; --heading) {
    const std::string_view name = node_name(reinterpret_cast<const char*>(ctxt->nameTab[heading]));
    if (is_heading_name(name)) break;
    if (bounds_heading_scope(name)) return;
  }
  if (heading < 0) return;
  state.ending_heading = true;
  while (ctxt->nameNr > heading) pop_name(ctxt, true);
  state.ending_heading = false;
}

// An end tag libxml2 drops because no element of its name is open applies
// to nothing; one it drops because its element is open under a div or a
// table cell is taken as applied to what is open at that place, as before.
// Where an end tag holds more than its name and blanks is kept for note_end.
void note_end_tag_error(ParseState& state, const xmlError* error) {
  if (error == nullptr || error->domain != XML_FROM_HTML) return;
  if (error->code == XML_ERR_GT_REQUIRED && state.ctxt != nullptr) {
    state.end_tag_error_at = read_offset(state.ctxt);
  }
  if (error->code != XML_ERR_TAG_NAME_MISMATCH) return;
  note_end(state);
  if (error->str2 == nullptr) state.end_tag.clear();
}

// At a failed allocation of its own libxml2 2.9 marks the parse ended and
// hands back the tree it built, or, inside a tag, goes round it for ever
// (an ended parse no longer steps on, and the loop waits for the tag's
// end): the parse fails, and its input is ended here (halt() leaves a
// parse libxml2 ended as it is).
void note_memory_error(ParseState& state, const xmlError* error) {
  if (error == nullptr || error->code != XML_ERR_NO_MEMORY || state.cut != Cut::kNone ||
      state.ctxt == nullptr ||
      (error->domain != XML_FROM_PARSER && error->domain != XML_FROM_HTML)) {
    return;
  }
  state.cut = Cut::kFailed;
  state.failure = std::make_exception_ptr(std::bad_alloc());
  xmlStopParser(state.ctxt);
}

void parse_error(void* context, xmlError* error) {
  ParseState& state = *static_cast<ParseState*>(context);
  note_memory_error(state, error);
  state.contained([&] { note_end_tag_error(state, error); });
  end_tag_scan(context, error);
  close_open_heading(state, error);
}

// While it lives, this thread's libxml2 errors of the parse go to
// parse_error; then back to silence.
class ErrorsToState {
 public:
  explicit ErrorsToState(ParseState& state) { xmlSetStructuredErrorFunc(&state, parse_error); }
  ~ErrorsToState() { xmlSetStructuredErrorFunc(nullptr, silent_error); }
  ErrorsToState(const ErrorsToState&) = delete;
  ErrorsToState& operator=(const ErrorsToState&) = delete;
};

// Room for kMaxAttributes attributes and the end mark: a larger
// ctxt->maxatts was doubled for a tag of more attributes than that.
constexpr int kAttributeRoom = 4 * (static_cast<int>(kMaxAttributes) + 1);

// Whether a piece of the page that ends before `rest[end]` cuts a
// character reference's opening: "&" before "#", "&#", "&#x" or "&#X".
bool cuts_reference_opening(std::string_view rest, size_t end) {
  const std::string_view piece = rest.substr(0, end);
  return (piece.ends_with('&') && rest[end] == '#') || piece.ends_with("&#") ||
         piece.ends_with("&#x") || piece.ends_with("&#X");
}

// The length of the next piece of `rest` for a read of `wanted` bytes: a
// piece that would cut a character reference's opening ends before its "&"
// instead (see the top). Only a run of openings longer than a read
// ("&#&#&#...", no reference at all) is cut inside.
size_t piece_end(std::string_view rest, size_t wanted) {
  if (wanted >= rest.size()) return rest.size();
  size_t end = wanted;
  while (end > 0 && cuts_reference_opening(rest, end)) end = rest.rfind('&', end - 1);
  return end > 0 ? end : wanted;
}

// libxml2's read callback: the next piece of the page, or the end of input
// once the parse is to end. A tag's attributes are counted only when it is
// whole (start_element); the room libxml2 made for them tells of a tag too
// long while it is still being read.
int read_page(void* context, char* buffer, int len) {
  ParseState& state = *static_cast<ParseState*>(context);
  size_t n = 0;
  state.contained([&] {
    if (state.cut == Cut::kNone && state.ctxt != nullptr && state.ctxt->maxatts > kAttributeRoom) {
      state.cut = Cut::kAttributes;
    }
    state.check();
    if (state.cut != Cut::kNone || len <= 0) return;
    n = piece_end(state.unread, static_cast<size_t>(len));
    std::memcpy(buffer, state.unread.data(), n);
    state.unread.remove_prefix(n);
  });
  return state.cut == Cut::kNone ? static_cast<int>(n) : 0;
}

ParseState& state_of(void* ctx) {
  return *static_cast<ParseState*>(static_cast<xmlParserCtxt*>(ctx)->_private);
}

size_t open_depth(void* ctx) {
  const int n = static_cast<xmlParserCtxt*>(ctx)->nameNr;
  return n > 0 ? static_cast<size_t>(n - 1) : 0;
}

// How an open element of a crawl's tree was taken (ParseState::kept).
constexpr char kDropped = 0, kKept = 1, kKeptRead = 2;

// The elements the breadcrumb queries select (page_queries.h), whose texts
// their answers hold. A div of another itemtype (schema.org wraps whole
// pages in them) is kept for its attribute alone.
bool is_breadcrumb(Keep rule, const xmlChar** atts) {
  const auto value_is = [&](std::string_view name, std::string_view value) {
    const xmlChar** pair = find_attribute(atts, name);
    return pair != nullptr && pair[1] != nullptr && reinterpret_cast<const char*>(pair[1]) == value;
  };
  return (rule == Keep::kWithItemtype &&
          value_is("itemtype", "http://data-vocabulary.org/Breadcrumb")) ||
         (rule == Keep::kWithTypeof && value_is("typeof", "v:Breadcrumb"));
}

// Whether browsers keep an element of the start tag `tag` inside the open
// element `open` where libxml2 closes `open` first: a heading holds a
// paragraph, a list item, a form, a fieldset or a table, and a b element a
// paragraph or a center block, as any other block. (libxml2 also closes a
// b element at a table cell's start tag, which ends the cell it is in.)
bool kept_inside(std::string_view open, std::string_view tag) {
  if (is_heading_name(open)) {
    return tag == "p" || tag == "li" || tag == "form" || tag == "fieldset" || tag == "table";
  }
  return open == "b" && (tag == "p" || tag == "center");
}

// The start tag's name (lower case) whose table libxml2 is closing names
// by, or none when the input is not at one. Names longer than any a heading
// or b element keeps inside are not read whole.
std::string start_tag_at_input(const xmlParserCtxt* ctxt) {
  constexpr std::ptrdiff_t kLongestKept = 8;  // "fieldset"
  const xmlParserInput* in = ctxt->input;
  if (in == nullptr || in->base == nullptr || in->cur == nullptr || in->end == nullptr) return {};
  const xmlChar* begin = in->cur;
  const xmlChar* end = in->cur;
  if (in->cur < in->end && in->cur[0] == '<') {
    begin = end = in->cur + 1;
    while (end < in->end && end - begin <= kLongestKept && is_name_char(*end)) ++end;
  } else {
    while (begin > in->base && end - begin <= kLongestKept && is_name_char(begin[-1])) --begin;
    if (begin == in->base || begin[-1] != '<') return {};
  }
  return ascii_lower(
      std::string_view(reinterpret_cast<const char*>(begin), static_cast<size_t>(end - begin)));
}

void end_node(ParseState& state, void* ctx, const xmlChar* name, size_t at) {
  if (state.pruning) {
    const char mark = at < state.kept.size() ? state.kept[at] : kKept;
    const bool kept = mark != kDropped;
    state.kept.resize(std::min(at, state.kept.size()));
    if (state.hidden == 0 && state.block(name)) state.apart = !kept;
    if (!kept) return;
    const Keep rule = state.keep(name);
    if (state.in_title > 0 && rule == Keep::kTitle) --state.in_title;
    if (state.in_joined > 0 && rule == Keep::kJoined) --state.in_joined;
    if (state.in_read > 0 && mark == kKeptRead) --state.in_read;
    if (state.hidden > 0 && rule == Keep::kHidden) --state.hidden;
  }
  xmlSAX2EndElement(ctx, name);
}

// Ends the elements held open whose start tag never came.
void end_held(ParseState& state, void* ctx) {
  if (state.held.empty()) return;
  std::vector<ParseState::Held> held;
  held.swap(state.held);
  for (const ParseState::Held& h : held) end_node(state, ctx, h.name, static_cast<size_t>(h.depth));
}

// A heading holding a paragraph (`<h1><p>Python</p><p>Guide</p></h1>`), a
// list, a form or a table keeps it, as browsers read it; libxml2 ends the
// heading at the start tag and its words fell out of it. Called with the new
// name pushed where the held elements stood and no node made for it: they
// are put back above it, their nodes still open, so its node goes inside.
void keep_open(ParseState& state, void* ctx, const xmlChar* name) {
  if (state.held.empty()) return;
  xmlParserCtxt* ctxt = static_cast<xmlParserCtxt*>(ctx);
  const int at = ctxt->nameNr - 1;
  const int extra = static_cast<int>(state.held.size());
  if (at < 0 || ctxt->nameTab[at] != name || state.held.back().depth != at) {
    return end_held(state, ctx);
  }
  if (!make_room_for_names(ctxt, extra)) return end_held(state, ctx);
  pop_name(ctxt, false);
  for (auto h = state.held.rbegin(); h != state.held.rend(); ++h) push_name(ctxt, h->name);
  push_name(ctxt, name);
  state.held.clear();
}

// Whether the end libxml2 gives the element `name` comes from an end tag:
// its own, or one of an element open below it.
bool ended_by_end_tag(ParseState& state, const xmlChar* name) {
  note_end(state);
  if (state.end_tag.empty()) return false;
  if (state.end_tag == reinterpret_cast<const char*>(name)) state.end_tag.clear();
  return true;
}

// Whether the innermost element, `name`, ended by libxml2 at a start tag
// (not by an end tag, nor by the parse at a heading's tag), is one a browser
// keeps open around the new element, while the page's holds last.
bool held_at_start_tag(ParseState& state, const xmlParserCtxt* ctxt, const xmlChar* name) {
  return !state.ending_heading && state.holds_left > 0 && ctxt->name == name && ctxt->nameNr > 0 &&
         (state.held.empty() || state.held.back().depth == ctxt->nameNr) &&
         (state.heading(name) || xmlStrEqual(name, reinterpret_cast<const xmlChar*>("b"))) &&
         kept_inside(reinterpret_cast<const char*>(name), start_tag_at_input(ctxt));
}

void end_element(void* ctx, const xmlChar* name) {
  ParseState& state = state_of(ctx);
  // A refused page's tree is dropped: its ends need no node.
  if (state.cut != Cut::kNone) return state.halt();
  state.contained([&] {
    if (++state.ends % ParseState::kEndsPerCheck == 0) state.check();
  });
  if (state.cut != Cut::kNone) return state.halt();
  xmlParserCtxt* ctxt = static_cast<xmlParserCtxt*>(ctx);
  bool hold = false;
  state.contained([&] {
    hold = !ended_by_end_tag(state, name) && held_at_start_tag(state, ctxt, name);
    if (!hold) return;
    state.held.push_back({name, ctxt->nameNr - 1});
    --state.holds_left;
  });
  if (hold) return;
  end_held(state, ctx);
  end_node(state, ctx, name, open_depth(ctx));
}

// Whether a crawl's tree makes a node for an element, and why.
enum class CrawlNode : signed char {
  kNone,
  kMade,
  kParting  // a block in a heading or bold element, kept to part its words
};

// The node a crawl's tree makes for the element (and its bookkeeping: the
// anchors' hrefs, open titles and joined elements, kept depths).
CrawlNode crawl_keeps(ParseState& state, void* ctx, const xmlChar* name, const xmlChar** atts) {
  const Keep rule = state.keep(name);
  if (rule == Keep::kHrefOnly && state.hrefs != nullptr) {
    // libxml2 has dropped a repeated attribute already; one without a
    // value reads as empty, as its node would.
    if (const xmlChar** href = find_attribute(atts, "href")) {
      state.hrefs->emplace_back(href[1] ? reinterpret_cast<const char*>(href[1]) : "");
    }
  }
  const bool block = state.block(name);
  const bool made = state.in_title > 0 || rule == Keep::kAlways || rule == Keep::kHidden ||
                    rule == Keep::kTitle || rule == Keep::kJoined ||
                    (rule == Keep::kWithItemtype && has_attribute(atts, "itemtype")) ||
                    (rule == Keep::kWithTypeof && has_attribute(atts, "typeof"));
  const bool parting = !made && block && state.in_joined > 0;
  const bool keep = made || parting;
  // A block's edge the tree holds is the cleaner's to see.
  if (state.hidden == 0 && block) state.apart = !keep;
  if (rule == Keep::kTitle) ++state.in_title;
  if (rule == Keep::kJoined) ++state.in_joined;
  if (rule == Keep::kHidden) ++state.hidden;
  // libxml2 has pushed the name: its depth is this element's.
  state.kept.resize(open_depth(ctx));
  const bool read = keep && is_breadcrumb(rule, atts);
  state.kept.push_back(read ? kKeptRead : keep ? kKept : kDropped);
  if (read) ++state.in_read;
  return parting ? CrawlNode::kParting : keep ? CrawlNode::kMade : CrawlNode::kNone;
}

// What marks the node of a block kept to part words (its _private field).
char parting_mark;

// Whether a text in `node` begins at a block kept to part words, inside it
// or right after it (a text node of its own).
bool text_at_parting_block(const xmlNode* node) {
  return node != nullptr && (node->_private == &parting_mark ||
                             (node->last != nullptr && node->last->_private == &parting_mark));
}

// Runs `make`, libxml2 making a block kept to part words or a text at one,
// its bytes counted apart from the tree's bound.
template <typename F>
void make_parting(ParseState& state, F&& make) {
  const int64_t before = TreeArena::bytes_on_thread();
  make();
  state.parting_bytes += TreeArena::bytes_on_thread() - before;
}

// The attribute pairs some query reads, ended by a null pair; none when
// there are none.
const xmlChar** queried_pairs(ParseState& state, const xmlChar** atts) {
  if (atts == nullptr) return nullptr;
  std::vector<const xmlChar*>& queried = state.queried;
  queried.clear();
  for (size_t i = 0; atts[i] != nullptr; i += 2) {
    if (!state.queried_attribute(atts[i])) continue;
    queried.push_back(atts[i]);
    queried.push_back(atts[i + 1]);
  }
  if (queried.empty()) return nullptr;
  queried.push_back(nullptr);
  queried.push_back(nullptr);
  return queried.data();
}

// A heading's start tag right inside a heading (`<h1>Docs<h2>Sub</h2>`)
// ends that heading first, as browsers read it; libxml2 nests the new one
// in it. Called with the new name pushed and no node made for it: the name
// is taken off, the heading ended and popped as libxml2 ends an element,
// and the name put back in its place.
void end_heading_before(void* ctx, const xmlChar* name) {
  xmlParserCtxt* ctxt = static_cast<xmlParserCtxt*>(ctx);
  const int open = ctxt->nameNr - 2;  // the element open before this one
  if (open < 0 || ctxt->nameTab[open + 1] != name || ctxt->nameTab[open] == nullptr ||
      !is_heading_name(node_name(reinterpret_cast<const char*>(ctxt->nameTab[open])))) {
    return;
  }
  ParseState& state = state_of(ctx);
  pop_name(ctxt, false);
  state.ending_heading = true;
  pop_name(ctxt, true);
  state.ending_heading = false;
  push_name(ctxt, name);  // where the heading's stood
}

// libxml2's element handler, given only the attributes some query reads:
// a page's class, id and style attributes took about as much of its tree as
// its elements (each attribute is a node with a text node and a copy of its
// value), and time to make and free. In a crawl's tree, elements the crawl
// does not read make no node.
void start_element(void* ctx, const xmlChar* name, const xmlChar** atts) {
  ParseState& state = state_of(ctx);
  if (state.cut != Cut::kNone) return state.halt();
  note_event(state);
  keep_open(state, ctx, name);
  if (state.heading(name)) {
    end_heading_before(ctx, name);
    if (state.cut != Cut::kNone) return state.halt();
  }
  CrawlNode node = CrawlNode::kMade;
  const xmlChar** pairs = nullptr;
  state.contained([&] {
    size_t count = 0;
    while (atts != nullptr && atts[2 * count] != nullptr) ++count;
    if (count > kMaxAttributes) state.cut = Cut::kAttributes;
    if (state.pruning) {
      node = crawl_keeps(state, ctx, name, atts);
      if (node != CrawlNode::kNone && state.tree_too_large()) state.cut = Cut::kTree;
    }
    if (node != CrawlNode::kNone) pairs = queried_pairs(state, atts);
  });
  if (state.cut != Cut::kNone) return state.halt();
  if (node != CrawlNode::kParting) {
    if (node == CrawlNode::kMade) xmlSAX2StartElement(ctx, name, pairs);
    return;
  }
  xmlParserCtxt* ctxt = static_cast<xmlParserCtxt*>(ctx);
  const xmlNode* parent = ctxt->node;
  make_parting(state, [&] { xmlSAX2StartElement(ctx, name, pairs); });
  if (ctxt->node != nullptr && ctxt->node != parent) ctxt->node->_private = &parting_mark;
}

// The reason a refused page is given, naming the limit it passed.
[[noreturn]] void refuse(const ParseState& state, size_t page_bytes) {
  switch (state.cut) {
    case Cut::kAttributes:
      throw ParseRefused("an element has more than " + std::to_string(kMaxAttributes) +
                         " attributes");
    case Cut::kNesting:
      throw ParseRefused("end tags that close no element would make the parser look at more than " +
                         std::to_string(state.scan_budget) + " open elements (" +
                         std::to_string(kStrayEndTagLooksPerByte) + " per byte of the page and " +
                         std::to_string(kStrayEndTagLooksFree) + " more)");
    case Cut::kTree:
      throw ParseRefused("the crawl's tree of the page would take more than " +
                         std::to_string(crawl_tree_budget(page_bytes)) + " bytes (" +
                         std::to_string(kCrawlTreeBytesPerByte) + " per byte of the page and " +
                         std::to_string(kCrawlTreeFree) + " more)");
    case Cut::kFailed:
      std::rethrow_exception(state.failure);
    default:
      throw std::runtime_error("the parse was stopped");
  }
}

// No measure of the crawl reads a comment or a processing instruction: a
// page of them made a node of some 200 bytes for every 5 to 7 bytes. One
// stays where a query reads each text node apart (a title, a breadcrumb),
// so that the texts on its two sides stay two, and outside every element,
// where libxml2 reads the document's children to place what follows.
bool keeps_marker_nodes(const ParseState& state, void* ctx) {
  return state.in_title > 0 || state.in_read > 0 ||
         static_cast<xmlParserCtxt*>(ctx)->node == nullptr;
}

// The start of the handler of an event other than an element's start or
// end: false once the parse is cut.
bool begin_other_event(ParseState& state, void* ctx) {
  if (state.cut != Cut::kNone) {
    state.halt();
    return false;
  }
  note_event(state);
  end_held(state, ctx);
  return true;
}

void comment(void* ctx, const xmlChar* value) {
  ParseState& state = state_of(ctx);
  if (!begin_other_event(state, ctx)) return;
  if (!state.pruning || keeps_marker_nodes(state, ctx)) xmlSAX2Comment(ctx, value);
}

void processing_instruction(void* ctx, const xmlChar* target, const xmlChar* data) {
  ParseState& state = state_of(ctx);
  if (!begin_other_event(state, ctx)) return;
  if (!state.pruning || keeps_marker_nodes(state, ctx)) {
    xmlSAX2ProcessingInstruction(ctx, target, data);
  }
}

// A script's or style's text.
void cdata_block(void* ctx, const xmlChar* text, int len) {
  ParseState& state = state_of(ctx);
  if (!begin_other_event(state, ctx)) return;
  xmlSAX2CDataBlock(ctx, text, len);
}

// A crawl's tree drops most blocks, whose edges part the page's words: where
// one stood between two texts that would touch, the text gets a blank (as
// the cleaner puts one), or inside an element whose texts a query reads (a
// title, heading, bold or breadcrumb element), which must read as on the
// whole tree, an empty block.
void characters(void* ctx, const xmlChar* text, int len) {
  ParseState& state = state_of(ctx);
  if (!begin_other_event(state, ctx)) return;
  xmlParserCtxt* ctxt = static_cast<xmlParserCtxt*>(ctx);
  if (state.pruning && state.hidden == 0 && len > 0 && ctxt->node != nullptr) {
    if (state.apart && state.touching && !is_ascii_space(text[0])) {
      if (state.in_joined == 0 && state.in_title == 0 && state.in_read == 0) {
        xmlSAX2Characters(ctx, reinterpret_cast<const xmlChar*>(" "), 1);
      } else if (xmlNode* edge = xmlNewDocNode(ctxt->myDoc, nullptr,
                                               reinterpret_cast<const xmlChar*>("p"), nullptr)) {
        xmlAddChild(ctxt->node, edge);
      }
    }
    state.apart = false;
    state.touching = !is_ascii_space(text[len - 1]);
  }
  if (state.pruning && text_at_parting_block(ctxt->node)) {
    make_parting(state, [&] { xmlSAX2Characters(ctx, text, len); });
  } else {
    xmlSAX2Characters(ctx, text, len);
  }
}

// htmlReadMemory's own steps (libxml2 2.9, see the top) with the element handler above:
// a context of the XML parser (UTF-8 unless told otherwise, where the HTML
// parser's own context guesses Latin-1) reading the page through read_page,
// the HTML handlers, the options, the encoding, the parse.
Doc read_html(std::string_view utf8, const char* encoding, int options, TreeElements elements,
              std::vector<std::string>* hrefs, std::stop_token stop) {
  ParseState state(elements, hrefs, utf8, std::move(stop));
  std::unique_ptr<xmlParserCtxt, decltype(&xmlFreeParserCtxt)> ctxt(xmlNewParserCtxt(),
                                                                    &xmlFreeParserCtxt);
  if (ctxt == nullptr || ctxt->sax == nullptr) return nullptr;
  xmlParserInputBufferPtr buffer =
      xmlParserInputBufferCreateIO(read_page, nullptr, &state, XML_CHAR_ENCODING_NONE);
  if (buffer == nullptr) return nullptr;
  xmlParserInputPtr input = xmlNewIOInputStream(ctxt.get(), buffer, XML_CHAR_ENCODING_NONE);
  if (input == nullptr) {
    xmlFreeParserInputBuffer(buffer);
    return nullptr;
  }
  // A new context has room for several inputs: the push cannot fail.
  inputPush(ctxt.get(), input);
  state.ctxt = ctxt.get();
  ctxt->_private = &state;
  xmlSAX2InitHtmlDefaultSAXHandler(ctxt->sax);
  ctxt->sax->startElement = start_element;
  ctxt->sax->endElement = end_element;
  ctxt->sax->characters = characters;
  ctxt->sax->cdataBlock = cdata_block;
  ctxt->sax->comment = comment;
  ctxt->sax->processingInstruction = processing_instruction;
  htmlCtxtUseOptions(ctxt.get(), options);
  ctxt->html = 1;
  if (encoding != nullptr) {
    if (xmlCharEncodingHandlerPtr handler = xmlFindCharEncodingHandler(encoding)) {
      xmlSwitchToEncoding(ctxt.get(), handler);
      xmlFree(const_cast<xmlChar*>(ctxt->input->encoding));
      ctxt->input->encoding = xmlStrdup(reinterpret_cast<const xmlChar*>(encoding));
    }
  }
  {
    const ErrorsToState errors(state);
    htmlParseDocument(ctxt.get());
  }
  Doc doc(ctxt->myDoc);
  ctxt->myDoc = nullptr;
  if (state.cut != Cut::kNone) refuse(state, utf8.size());
  return doc;
}

}  // namespace

const char* utf8_label(std::string_view utf8) {
  // Named, libxml2 runs the whole page through its UTF-8 converter, a copy as
  // large as the page. Unnamed, it reads UTF-8 as it is and only looks at the
  // first four bytes, which in valid UTF-8 name something else only with a
  // NUL among them (UTF-16 and UCS-4 patterns).
  return utf8.substr(0, 4).find('\0') == std::string_view::npos ? nullptr : "UTF-8";
}

namespace {

// libxml2 goes on from a failed allocation with what it had: a parse ends
// and hands back the tree it built, a node set stops growing, a text reads
// as none. Any of them since `failed` (TreeArena::failures_on_thread) makes
// the whole answer a failure.
void throw_if_failed_since(uint64_t failed) {
  if (TreeArena::failures_on_thread() != failed) throw std::bad_alloc();
}

}  // namespace

void DocFree::operator()(xmlDoc* doc) const {
  if (!TreeArena::left_to_scope(doc)) xmlFreeDoc(doc);
}

bool supported_libxml(int version) {
  return version >= AUDIT_LIBXML_FIRST && version < AUDIT_LIBXML_PAST;
}

void ensure_xml_init() {
  static std::once_flag once;
  std::call_once(once, [] {
    install_tree_allocator();
    LIBXML_TEST_VERSION
    // The same soname covers every 2.x: a library outside the headers'
    // bounds would break the assumptions above.
    const int running = std::atoi(xmlParserVersion);
    if (!supported_libxml(running)) {
      std::fprintf(stderr,
                   "siteaudit: libxml2 %d is loaded, built for %d (2.9.10 or a later 2.9 is "
                   "needed)\n",
                   running, LIBXML_VERSION);
      std::abort();
    }
    xmlInitParser();
  });
}

Doc parse_html(std::string_view bytes, const std::optional<std::string>& transport_charset,
               TreeElements elements, std::vector<std::string>* hrefs, std::stop_token stop) {
  if (bytes.empty()) return nullptr;
  quiet_thread();
  // Decoded here, so that libxml2 neither guesses (it read a UTF-8 mark under
  // a meta naming another charset, and fell back to Latin-1 on a stray byte)
  // nor meets bytes its charset cannot read.
  std::string storage;
  const std::string_view utf8 = to_utf8(bytes, choose_charset(bytes, transport_charset), storage);
  if (hrefs != nullptr) hrefs->clear();
  const uint64_t failed = TreeArena::failures_on_thread();
  Doc doc = read_html(utf8, utf8_label(utf8), kHtmlParseOptions, elements, hrefs, std::move(stop));
  throw_if_failed_since(failed);
  if (doc == nullptr || xmlDocGetRootElement(doc.get()) == nullptr) return nullptr;
  return doc;
}

Doc parse_xml(std::string_view bytes) {
  quiet_thread();
  const uint64_t failed = TreeArena::failures_on_thread();
  Doc doc(xmlReadMemory(bytes.data(), checked_length(bytes), nullptr, nullptr, kXmlOptions));
  throw_if_failed_since(failed);
  if (doc == nullptr || xmlDocGetRootElement(doc.get()) == nullptr) {
    throw std::runtime_error("the reply is not well-formed XML");
  }
  return doc;
}

std::vector<xmlNode*> select(const xmlDoc* doc, const char* expr) {
  if (doc == nullptr) throw std::runtime_error("no parsed page");
  xmlDoc* d = const_cast<xmlDoc*>(doc);
  xmlNode* root = xmlDocGetRootElement(d);
  if (root == nullptr) throw std::runtime_error("no parsed page");
  const uint64_t failed = TreeArena::failures_on_thread();
  std::unique_ptr<xmlXPathContext, ContextFree> ctx(xmlXPathNewContext(d));
  throw_if_failed_since(failed);
  if (ctx == nullptr) throw std::runtime_error("cannot make an XPath context");
  ctx->node = root;
  ctx->error = silent_error;
  XPathObject result(xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expr), ctx.get()));
  throw_if_failed_since(failed);
  if (result == nullptr) throw std::runtime_error(std::string("XPath failed: ") + expr);
  std::vector<xmlNode*> nodes;
  const xmlNodeSet* set = result->type == XPATH_NODESET ? result->nodesetval : nullptr;
  if (set == nullptr || set->nodeNr <= 0 || set->nodeTab == nullptr) return nodes;
  nodes.assign(set->nodeTab, set->nodeTab + set->nodeNr);
  return nodes;
}

std::string node_string(const xmlNode* node) {
  if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
    return node->content ? std::string(reinterpret_cast<const char*>(node->content))
                         : std::string();
  }
  const uint64_t failed = TreeArena::failures_on_thread();
  xmlChar* content = xmlNodeGetContent(node);
  throw_if_failed_since(failed);
  return take_xml_string(content);
}

std::vector<std::string> select_strings(const xmlDoc* doc, const char* expr) {
  std::vector<std::string> out;
  for (const xmlNode* node : select(doc, expr)) out.push_back(node_string(node));
  return out;
}

std::optional<std::string> attribute(const xmlNode* element, const char* name) {
  // The element's own attributes only: xmlHasProp would also answer a default
  // that a reply's DTD declares, as an attribute without value.
  const xmlAttr* attr = find_attribute(element, name);
  if (attr == nullptr) return std::nullopt;
  return attribute_value(attr);
}

std::string required_attribute(const xmlNode* element, const char* name) {
  auto value = attribute(element, name);
  if (!value) throw std::runtime_error(std::string("no attribute ") + name);
  return *std::move(value);
}

}  // namespace audit::page
