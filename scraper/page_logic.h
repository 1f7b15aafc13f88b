// Pure pieces of the scraper: main keywords, list cuts, format matching, the
// declared charset, and the whois and link-metrics helpers. Thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scraper/records.h"

namespace audit {

// The first `max` entries for max >= 0; all but the last |max| for max < 0.
template <typename T>
std::vector<T> cut_list(std::vector<T> list, int64_t max) {
  const int64_t n = static_cast<int64_t>(list.size());
  const int64_t keep = max >= 0 ? std::min(max, n) : std::max<int64_t>(0, n + max);
  list.resize(static_cast<size_t>(keep));
  return list;
}

// Words of `plaintext` (split at ASCII white space) of 4 or more bytes made of
// ASCII letters and digits only, counted byte for byte, most frequent first;
// equal counts keep the order of first occurrence. Cut by cut_list.
MainKeywords main_keywords(std::string_view plaintext, int64_t max);

// The addresses whose path (the address without query and fragment) ends in
// one of `formats`, letter case ignored; each once, in first-occurrence order.
std::vector<std::string> match_formats(const std::vector<std::string>& addresses,
                                       const std::vector<std::string>& formats);

// The charset parameter of a Content-Type text, wherever it stands, any
// letter case, quotes removed; none when the text has none.
std::optional<std::string> charset_parameter(std::string_view content);

// Whether a profile address may be fetched: an absolute http(s) address with
// a host part; the markers "None" and "Empty" never are.
bool profile_fetchable(std::string_view address);

// Trims by the Unicode form's white space whatever the text's form (U+001C
// to U+001F too): the audited address is handled as a Unicode text.
std::string trim_unicode(std::string_view text);

// The query address of the link-metrics service: the root address without
// user information and without a leading "http://"; any other address whole.
std::string moz_query_address(std::string_view root_url);

// The whois domain of a host part: without user information and a leading
// "www.".
std::string whois_domain(std::string_view netloc);

// The non-empty pieces of a whois text split at line feeds (CR kept).
std::vector<std::string> whois_lines(std::string_view text);

// The last lines holding "created", "modified" and "renewal" (ASCII letters
// lower-cased for the test); "None" where no line holds the word.
Whois read_whois(const std::vector<std::string>& lines);

}  // namespace audit
