// Pure address and text measures behind Analyser: each takes values and
// returns values, reads no setting and writes no log line, so the class is a
// thin logging wrapper and the tables of cases test these directly.
// Address lengths count code points; text measures count bytes (ASCII rules).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/url_split.h"
#include "common/value.h"

namespace audit {

// Lengths of an address (see url_length).
struct Urlen {
  int64_t domain = 0;  // host name, 4 less when it begins with "www."
  int64_t url = 0;     // the whole address
  friend bool operator==(const Urlen&, const Urlen&) = default;
};

// The page's text and markup sizes (see text_html_ratio).
struct Ratio {
  int64_t html_content_len = 0;  // normalised markup, bytes
  int64_t text_content_len = 0;  // normalised plain text, bytes
  double text_html_ratio = 0.0;  // percentage, 2 decimals
  int64_t words_count = 0;
  friend bool operator==(const Ratio&, const Ratio&) = default;
};

namespace analyser {

// Walks every entry of `bad_chars`: `friendly` turns false at each one that
// occurs in `url` (an empty text always does) and is left alone otherwise.
// Throws KindError at an entry that is not a text; `friendly` then holds the
// verdict reached so far.
void walk_bad_chars(std::string_view url, const List& bad_chars, bool& friendly);

// The domain measures read the host name of the host part alone
// (netloc_hostname): user information and port are not the domain's.
// Code points of the host name, less 4 when it begins with "www." (exact).
int64_t domain_length(std::string_view netloc);
// Dots in the host name after one leading "www." (a final dot counts).
int64_t domain_level_of(std::string_view netloc);
// Slashes in host part + path, one less when that text ends in "/".
int64_t url_depth_of(std::string_view netloc, std::string_view path);
// Distinct decimal digits in the host name.
int64_t digits_in_domain(std::string_view netloc);

// The www or non-www twin, always http. The rows are chosen by the start of
// `url` as passed (case-sensitive); `parts` is its split. An https address
// whose host begins with "www." gets the bare http host, like an http one.
// The twin is built from the host and port alone: user information is never
// carried over. None when the host is an IP literal (it has no twin).
// Throws std::invalid_argument for "www." addresses the splitter rejects.
std::optional<std::string> twin_address(std::string_view url, const UrlParts& parts);

// Whether the page at `url` names itself as its canonical: a canonical
// written relative ("/guide.html", "guide.html", "//host/guide.html") is
// resolved against `base` (the page's address, or its <base href>), as a
// link is; then the two texts compare exactly, but for an http(s) address's
// empty path, which is the root "/" on either side. No address (empty, or
// the marker "None" or "Empty") matches none.
bool canonical_matches(std::string_view url, std::string_view canonical, std::string_view base);

// Length of the words of a byte text (cut at runs of ASCII white space)
// joined by single blanks.
int64_t normalised_length(std::string_view text);

// Rounds to `digits` decimals, ties away from zero, judged on the exact
// binary value of x (so 0.075, stored as 0.07499..., gives 0.07).
double round_half_away(double x, int digits);

// Sizes of plain text and markup. Markup with no words (an empty page) gives
// a ratio of 0 instead of a division by zero.
Ratio text_html_ratio_of(std::string_view text_content, std::string_view html_content);

// One link per 125 bytes of normalised text, rounded down, as a real.
double advised_links(std::string_view text_content);

// "link:count" for each link met at least twice, in first-occurrence order;
// links compare byte for byte.
std::vector<std::string> duplicates_of(const std::vector<std::string>& links);

// The last line (cut at "\n", a "\r" stays on its line) that is a
// "Sitemap" field, as written, or "None": the name before the line's first
// ":" is "sitemap" in any letter case, blanks around it ignored. From its
// first "#" on a line is a comment and declares nothing. A leading UTF-8
// byte-order mark is skipped.
std::string sitemap_line(std::string_view robots);

// MD5 (RFC 1321) of the bytes, 32 lower-case hex digits. Throws
// std::runtime_error when the digest cannot be made.
std::string md5_hex(std::string_view bytes);

}  // namespace analyser
}  // namespace audit
