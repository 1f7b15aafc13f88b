// The HTML cleaner behind Scraper::strip_tags: the page's text without markup.
// It drops script, style and template elements, comments and processing
// instructions with their content and keeps every other text node in
// document order, decoded to UTF-8, with no wrapper. Where the start or end
// of a block (element_kinds.h) stands between two texts that would touch (no
// ASCII white space on either side) it puts one blank, as a reader sees two
// words there; nothing else is inserted, so inline elements join as written.
// These choices fix byte lengths, word counts and the text hash downstream.
#pragma once

#include <libxml/tree.h>

#include <optional>
#include <string>
#include <string_view>

namespace audit::page {

// The text of a parsed document. `size_hint`, the page's byte length, lets the
// result be allocated once (its text is rarely longer than the page).
std::string clean_text(const xmlDoc* doc, size_t size_hint = 0);

// Parses `bytes` on its own, as parse_html does (same charset rules), and
// cleans it. A text with no root element (empty, blanks or a comment alone)
// cleans to the empty text.
std::string strip_html(std::string_view bytes,
                       const std::optional<std::string>& transport_charset = std::nullopt);

}  // namespace audit::page
