// Kinds of HTML elements by what a reader sees of their texts: blocks set
// their texts apart from what stands before and after them; script, style
// and template hold no text a reader sees. Shared by the page's text, the
// crawl's tree and the heading and bold texts. Pure, thread-safe.
#pragma once

#include <algorithm>
#include <array>
#include <string_view>

#include "common/text.h"

namespace audit::page {

// Elements a browser sets apart, so that the texts on the two sides of
// their start or end are separate words (sorted for the search).
inline constexpr std::array<std::string_view, 44> kBlockElements = {
    "address", "article", "aside",   "blockquote", "br",       "caption",    "dd",     "details",
    "dialog",  "div",     "dl",      "dt",         "fieldset", "figcaption", "figure", "footer",
    "form",    "h1",      "h2",      "h3",         "h4",       "h5",         "h6",     "header",
    "hr",      "legend",  "li",      "main",       "nav",      "ol",         "option", "p",
    "pre",     "section", "summary", "table",      "tbody",    "td",         "tfoot",  "th",
    "thead",   "title",   "tr",      "ul"};
static_assert(std::is_sorted(kBlockElements.begin(), kBlockElements.end()));

inline bool is_block_element(std::string_view name) {
  return std::binary_search(kBlockElements.begin(), kBlockElements.end(), name);
}

// Their texts are neither page text nor heading or bold text.
inline bool is_hidden_text_element(std::string_view name) {
  return name == "script" || name == "style" || name == "template";
}

// Whether a blank goes between a text so far and its next piece: a break
// (a block's edge, a line break) stands between them and they would touch,
// with no white space on either side. A break before the first piece adds
// nothing.
inline bool blank_between(bool broken, std::string_view before, std::string_view next) {
  return broken && !before.empty() && !next.empty() &&
         !is_ascii_space(static_cast<unsigned char>(before.back())) &&
         !is_ascii_space(static_cast<unsigned char>(next.front()));
}

}  // namespace audit::page
