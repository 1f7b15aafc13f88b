// The page audit shared by the single-page and the batch worker: page facts,
// keyword/heading/address measures, the six result dictionaries and the hint
// lists, on an AuditState whose Request already holds the page reply.
// No Qt here; the workers differ only in AuditParams and in what their
// AuditHooks do (the single-page worker emits, the batch worker stays silent).
// Errors that reach these functions are let through to the worker's handler.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "common/export.h"
#include "pageProbe/audit_state.h"

namespace audit {

struct AuditParams {
  std::string url;                   // the address the measures, checks and lookups see
  std::optional<std::string> proxy;  // for the www twin and the page-rank lookup
  bool guard_www_check = false;      // an error in the twin check leaves www_301 ""
  bool ask_history = false;          // read the reply's redirect history in Tech
  // Ends the parse, the requests, the measures and the hints once requested:
  // the step under way throws (StopError, or a failed parse or request).
  std::stop_token stop = {};
};

class AUDIT_EXPORT AuditHooks {
 public:
  virtual ~AuditHooks() = default;
  // A status text ("Updating Basic SEO" ... "Updating Tech Stuff").
  virtual void status(const char* /*text*/) {}
  // The section's dictionary is stored on the state.
  virtual void section_done(Section /*section*/, const AuditState& /*state*/) {}
};

// The status texts, in the order a complete single-page audit emits them.
inline constexpr std::array<const char*, 10> kStatusTexts = {
    "Fetching url",     "Analyzing",      "Updating Basic SEO", "Updating Analyse",
    "Updating Links",   "Updating Stats", "Updating Usability", "Updating Tech Stuff",
    "Generating Hints", "DONE !!!"};

// The media type a reply names when a browser would not show it as HTML
// (neither text/html nor application/xhtml+xml, parameters ignored): such a
// reply is not parsed. None for HTML and for a reply without a media type.
AUDIT_EXPORT std::optional<std::string> non_html_type(const Reply& reply);

// The redirect statuses the single-page audit stops at, and that the crawl
// reports of its start: 301, 302, 303, 307 and 308.
AUDIT_EXPORT bool is_redirect_status(int64_t status);

// Why the crawl and the batch do not read a reply as a page (their "parse
// error"): "the reply is TYPE, not HTML", "the reply has an empty body", or
// for a 301 or 302 "the reply is a redirect (301) with an empty body, to
// TARGET" (redirect_clause; its target resolved against `url`, the address
// fetched, and its password masked; without `url`, an empty body). None:
// the reply is parsed.
AUDIT_EXPORT std::optional<std::string> not_a_page(const Reply& reply, std::string_view url = {});

// The reason a "parse error" line gives: not_a_page, or, for a reply that
// was parsed without giving a page, the parse's `refusal` naming its limit
// (Scraper::parse_refusal) or else "the body holds no HTML element".
AUDIT_EXPORT std::string parse_error_reason(const Reply& reply, std::string_view url,
                                            std::string_view refusal = {});

// Hands the page text to the Scraper: reads the text and headers of the
// page reply, sets the root address, parses. Returns the parse result
// (1, or none when the page could not be parsed).
AUDIT_EXPORT std::optional<int> load_page(AuditState& state, const AuditParams& params);

// Everything after the parse: page facts, measures, the six sections and
// the hints.
AUDIT_EXPORT HintLists audit_page(AuditState& state, const AuditParams& params, AuditHooks& hooks);

// The pure steps, exposed for tests.
// "word:count" texts of the main keywords.
AUDIT_EXPORT std::vector<std::string> keyword_texts(const MainKeywords& pairs);
// Trimmed by the text's form (no-break space and, for non-ASCII texts,
// U+001C..U+001F included) and kept as UTF-8 bytes; no entry is dropped.
AUDIT_EXPORT std::vector<std::string> trimmed_texts(const TextList& texts);
// Heading summaries over the first levels.size() levels (six in the audit,
// three in the crawl): "H1:" .. "Hn:" -> the level's texts joined by "\n".
AUDIT_EXPORT OrderedMap<std::string> headers_dict_of(std::span<const TextList> levels);
// "key\nvalue" per entry of a headers dictionary, in its order.
AUDIT_EXPORT std::vector<std::string> headers_list_of(const OrderedMap<std::string>& dict);
// "H1:{} H2:{} ... Hn:{} " with the counts, a blank after each.
AUDIT_EXPORT std::string headers_in_numbers_of(std::span<const int64_t> counts);
// The six heading counts of the record, level 1 first.
AUDIT_EXPORT std::array<int64_t, 6> heading_counts(const Headers& headers);

}  // namespace audit
